#pragma once
// What the recorder and the update server say to each other: the addresses of the update
// paths with their query keys, the answers they give, and where the server's address comes
// from.

#include <filesystem>
#include <string>

namespace zvt::update {

inline constexpr const char* kProduto = "ZARVOVESMORATANDOREL";  // product key
inline constexpr const char* kAlias = "KVTR";                    // product code

// The update server's address (scheme and host, optionally a port and a path prefix) in this
// order: the environment variable ZVT_UPDATE_SERVER; [System] "ServidorAtualizacao" of
// programFolder/cfg.ini (only ever read, never written); the address built into the program.
// The value "off" (any of these) means there is no update server: "" is returned.
// A trailing "/" is removed.
std::string serverAddress(const std::filesystem::path& programFolder);

// The server's addresses. Values go into the query percent-encoded; `server` as returned by
// serverAddress().
std::string rootUrl(const std::string& server);
std::string startupQueryUrl(const std::string& server, const std::string& versao,
                            const std::string& guid);
std::string updateQueryUrl(const std::string& server, const std::string& versao,
                           const std::string& produto, const std::string& alias,
                           const std::string& guid);
std::string downloadUrl(const std::string& server, const std::string& produto,
                        const std::string& fileName);
std::string reportUrl(const std::string& server, const std::string& versao,
                      const std::string& produto, const std::string& guid);
std::string historyUrl(const std::string& server, const std::string& produto,
                       const std::string& versao);

// Server answers are compared and used with their surrounding white space (spaces, tabs, CR,
// LF) removed: pages made on Windows end their answer with "\r\n", which must neither turn
// "NADA" into an update nor end up in the file name the download asks for.
std::string trimmed(const std::string& text);

// The answer of the start-up query, trimmed.
enum class StartupAnswer {
    NoUpdate,     // "NADA" in any case
    ServerError,  // "ERRO" in any case
    Nothing,      // empty or only white space
    Update,       // anything else: the operator is asked
};
StartupAnswer classifyStartupAnswer(const std::string& body);

// The answer of the update window's query: the text of the page's body (the inner text of a
// <body> element when the page has one, else the whole text), compared trimmed; the trimmed
// text is the update file's name.
enum class QueryAnswer { NoUpdate, ServerError, FileName };
std::string pageBodyText(const std::string& page);
QueryAnswer classifyQueryAnswer(const std::string& answer);

// A server's answer as it may go into the log: its first non-blank line, at most `maxBytes`
// bytes (never cutting a UTF-8 character; "..." marks what was left out), with control
// characters written as "\xNN". The log is line-based and, under systemd, a line starting with
// "<3>" would set its priority: an answer must not add lines of its own nor fill the log.
std::string answerForLog(const std::string& answer, std::size_t maxBytes = 200);

// The version an update file brings: the part of its name after the first "a", with the first
// ".zip" removed ("2010.00.00.0a2012.01.15.3.zip" -> "2012.01.15.3"); a name without "a" gives
// the whole name without ".zip".
std::string newVersionFromFileName(const std::string& fileName);

// Upper case of ASCII letters; other bytes stay.
std::string upperAscii(std::string text);

}  // namespace zvt::update
