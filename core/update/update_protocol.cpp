/*
 * Builds the update server's request addresses and interprets its plain-text answers.
 * serverAddress picks the server from the environment, cfg.ini or the built-in default, and each
 * address builder adds a fixed path plus a query made by query(), which percent-encodes every
 * value. Answers are trimmed before they are classified, so a trailing CR/LF changes neither the
 * verdict nor the file name. answerForLog cuts an answer down to a single line that is fit for the
 * log.
 */
#include "core/update/update_protocol.h"

#include <algorithm>
#include <cstdlib>

#include "core/settings/profile_file.h"
#include "core/update/http_client.h"

#ifndef ZVT_UPDATE_SERVER_DEFAULT
// A build can define this macro to replace the default. It is used only when the environment
// variable is unset or empty and cfg.ini gives no non-blank address.
#define ZVT_UPDATE_SERVER_DEFAULT "https://atualizacoes.zarvovesmora.com.br"
#endif

namespace zvt::update {

namespace {

// Only A–Z are changed, so other bytes, including UTF-8, keep their value and the text keeps its
// length. pageBodyText relies on that equal length.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Keys go in as they are; only the values are encoded. The first pair opens with '?' and later
// ones with '&': {{"versao",&"1.0"},{"guid",&"abc"}} gives "?versao=1.0&guid=abc". An empty list
// gives "".
std::string query(std::initializer_list<std::pair<const char*, const std::string*>> pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        out += out.empty() ? '?' : '&';
        out += key;
        out += '=';
        out += percentEncode(*value);
    }
    return out;
}

}  // namespace

// " NADA\r\n" gives "NADA". Text made only of blanks gives "".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string serverAddress(const std::filesystem::path& programFolder) {
    std::string address;
    // The environment takes precedence over cfg.ini. An empty variable counts as unset.
    if (const char* env = std::getenv("ZVT_UPDATE_SERVER"); env != nullptr && *env != '\0') {
        address = env;
    } else {
        try {
            address =
                ProfileFile(programFolder / "cfg.ini").readString("System", "ServidorAtualizacao");
        } catch (const std::exception&) {
            // An unreadable cfg.ini is reported by the settings loading; the default applies.
        }
        if (trimmed(address).empty()) address = ZVT_UPDATE_SERVER_DEFAULT;
    }
    address = trimmed(address);
    // The check runs after trimming and in any case, so " OFF " also means no server.
    if (lowerAscii(address) == "off") return {};
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

std::string rootUrl(const std::string& server) {
    return server + "/";
}

std::string startupQueryUrl(const std::string& server, const std::string& versao,
                            const std::string& guid) {
    const std::string produto = kProduto;
    return server + "/adm/versao.asp" +
           query({{"versao", &versao}, {"produto", &produto}, {"guid", &guid}});
}

std::string updateQueryUrl(const std::string& server, const std::string& versao,
                           const std::string& produto, const std::string& alias,
                           const std::string& guid) {
    return server + "/adm/versao.asp" +
           query({{"versao", &versao}, {"produto", &produto}, {"alias", &alias}, {"guid", &guid}});
}

std::string downloadUrl(const std::string& server, const std::string& produto,
                        const std::string& fileName) {
    // Each part is one path segment: a name with "/" or ".." cannot reach another path.
    return server + "/adm/atualiza/" + percentEncode(produto) + "/" + percentEncode(fileName);
}

std::string reportUrl(const std::string& server, const std::string& versao,
                      const std::string& produto, const std::string& guid) {
    return server + "/adm/versao_atualiza_cliente.asp" +
           query({{"versao", &versao}, {"produto", &produto}, {"guid", &guid}});
}

std::string historyUrl(const std::string& server, const std::string& produto,
                       const std::string& versao) {
    return server + "/historico_atualizacoes.asp" +
           query({{"Produto", &produto}, {"Versao", &versao}});
}

// "NADA" and "ERRO" are checked before emptiness. A blank body is Nothing, never Update.
StartupAnswer classifyStartupAnswer(const std::string& body) {
    const std::string answer = trimmed(body);
    const std::string upper = upperAscii(answer);
    if (upper == "NADA") return StartupAnswer::NoUpdate;
    if (upper == "ERRO") return StartupAnswer::ServerError;
    if (answer.empty()) return StartupAnswer::Nothing;
    return StartupAnswer::Update;
}

// The search runs on a lowercase copy of equal length, so its positions also index the original.
// "<BODY x=1>a1.zip</BODY>" gives "a1.zip". A missing "<body" or its '>' returns the whole page,
// and a missing "</body" runs to the end.
std::string pageBodyText(const std::string& page) {
    const std::string lower = lowerAscii(page);
    auto open = lower.find("<body");
    if (open == std::string::npos) return page;
    const auto afterTag = lower.find('>', open);
    if (afterTag == std::string::npos) return page;
    const auto close = lower.find("</body", afterTag);
    const auto end = close == std::string::npos ? page.size() : close;
    return page.substr(afterTag + 1, end - afterTag - 1);
}

// Anything else, including an empty answer, is treated as a file name.
QueryAnswer classifyQueryAnswer(const std::string& answer) {
    const std::string upper = upperAscii(trimmed(answer));
    if (upper == "NADA") return QueryAnswer::NoUpdate;
    if (upper == "ERRO") return QueryAnswer::ServerError;
    return QueryAnswer::FileName;
}

// The first line ends at CR or LF. find_first_of returns npos when there is none, and min then
// takes the whole text. "abc\r\ndef" gives "abc...".
std::string answerForLog(const std::string& answer, std::size_t maxBytes) {
    const std::string text = trimmed(answer);
    std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    bool cut = end < text.size();
    // Here maxBytes < end ≤ size, so text[end] is valid in the loop. The loop stops on the lead
    // byte of a character and leaves that byte out.
    if (end > maxBytes) {
        end = maxBytes;
        // Back to the start of a UTF-8 character: continuation bytes are 10xxxxxx.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        cut = true;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A tab becomes "\x09". Bytes of 0x80 and above are copied unchanged.
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += text[i];
        }
    }
    if (cut) out += "...";
    return out;
}

// The search is case-sensitive: an 'A' or ".ZIP" is not matched.
std::string newVersionFromFileName(const std::string& fileName) {
    const auto a = fileName.find('a');
    std::string version = a == std::string::npos ? fileName : fileName.substr(a + 1);
    if (const auto zip = version.find(".zip"); zip != std::string::npos) version.erase(zip, 4);
    return version;
}

}  // namespace zvt::update
