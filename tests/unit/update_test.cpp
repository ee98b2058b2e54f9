// The update's core: the server's answers and addresses, the HTTP client's time-outs against a
// real server on 127.0.0.1, unpacking hostile archives, copying over the program's files with
// backups, and every end of an update run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/settings/profile_file.h"
#include "core/update/http_client.h"
#include "core/update/update_files.h"
#include "core/update/update_protocol.h"
#include "core/update/update_run.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_builder.h"

namespace zvt::update {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::readFile;
using test::TempDir;
using test::writeFile;
using test::ZipEntry;
using Mode = HttpTestServer::Response::Mode;

// Every path below `folder`, relative, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    // Collects each entry's path relative to the folder so a whole tree compares as one list;
    // sorting removes any dependence on the order the directory iterator yields.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The body is matched without regard to letter case once surrounding white space is trimmed; empty
// or white-space-only text is Nothing, and any other text, even "NA DA", counts as an update.
TEST(UpdateAnswers, StartupCheckRecognisesItsAnswers) {
    struct Case {
        std::string body;
        StartupAnswer expected;
    };
    const Case cases[] = {
        {"NADA", StartupAnswer::NoUpdate},
        {"nada", StartupAnswer::NoUpdate},
        {"ERRO", StartupAnswer::ServerError},
        {"Erro", StartupAnswer::ServerError},
        {"", StartupAnswer::Nothing},
        {" \r\n\t", StartupAnswer::Nothing},
        // Surrounding white space, as pages made on Windows add it, is no update.
        {"NADA\r\n", StartupAnswer::NoUpdate},
        {" nada ", StartupAnswer::NoUpdate},
        {"\r\nNada\n", StartupAnswer::NoUpdate},
        {"ERRO\n", StartupAnswer::ServerError},
        {" erro\r\n", StartupAnswer::ServerError},
        {"NA DA", StartupAnswer::Update},
        {"2010.00.00.0a2012.01.15.3.zip", StartupAnswer::Update},
        {"2010.00.00.0a2012.01.15.3.zip\r\n", StartupAnswer::Update},
    };
    for (const Case& c : cases) EXPECT_EQ(classifyStartupAnswer(c.body), c.expected) << c.body;
}

// pageBodyText takes the text between the body tags when there are any, whatever their case or
// attributes, and otherwise the whole page; trimming that then gives the file's name, e.g. "<body>
// a1.zip\n</body>" gives "a1.zip".
TEST(UpdateAnswers, WindowQueryReadsThePageBodyTrimmed) {
    struct Case {
        std::string page;
        QueryAnswer expected;
        std::string fileName;  // the trimmed body text, used as the file's name
    };
    const Case cases[] = {
        {"nada", QueryAnswer::NoUpdate, "nada"},
        {"<html><BODY class=x>NADA</body></html>", QueryAnswer::NoUpdate, "NADA"},
        {"NADA\r\n", QueryAnswer::NoUpdate, "NADA"},
        {"<body>\r\n nada \r\n</body>", QueryAnswer::NoUpdate, "nada"},
        {"<html><body>ERRO</body></html>", QueryAnswer::ServerError, "ERRO"},
        {"ERRO\n", QueryAnswer::ServerError, "ERRO"},
        {"<body> a1.zip\n</body>", QueryAnswer::FileName, "a1.zip"},
        {"2010.00.00.0a2012.01.15.3.zip\r\n", QueryAnswer::FileName,
         "2010.00.00.0a2012.01.15.3.zip"},
    };
    for (const Case& c : cases) {
        const std::string text = trimmed(pageBodyText(c.page));
        // The classifier gets the untrimmed body text, so it must ignore surrounding white space
        // itself, as the "<body>\r\n nada \r\n</body>" case shows.
        EXPECT_EQ(classifyQueryAnswer(pageBodyText(c.page)), c.expected) << c.page;
        EXPECT_EQ(text, c.fileName) << c.page;
    }
}

// What of a server's answer reaches the log: one line, bounded, without control characters.
TEST(UpdateAnswers, AnswerForTheLogIsOneBoundedEscapedLine) {
    struct Case {
        const char* what;
        std::string answer;
        std::string logged;
    };
    const std::string name = "2010.00.00.0a2012.01.15.3.zip";
    // Surrounding line breaks are dropped, text after an inner line break or a lone carriage
    // return becomes "...", other control characters become \xNN escapes, and anything past 200
    // bytes is cut to 200 plus "..."; the cut moves back to a character boundary, so the two-byte
    // character starting at byte 200 leaves 199 bytes.
    const Case cases[] = {
        {"a file name", name, name},
        {"trailing line break", name + "\r\n", name},
        {"leading blank lines", "\r\n\r\n" + name, name},
        {"a forged journal line", name + "\n<3>falha grave forjada\n", name + "..."},
        {"a carriage return alone", "a.zip\r<3>x", "a.zip..."},
        {"control characters", "a\tb\x1b[31mc\x7f", "a\\x09b\\x1b[31mc\\x7f"},
        {"a long line", std::string(500, 'x'), std::string(200, 'x') + "..."},
        {"exactly the limit", std::string(200, 'y'), std::string(200, 'y')},
        // 199 bytes, then a two-byte character that would straddle the limit.
        {"no cut inside a character", std::string(199, 'z') + "ção", std::string(199, 'z') + "..."},
        {"UTF-8 stays", "Versão nova", "Versão nova"},
    };
    for (const Case& c : cases) EXPECT_EQ(answerForLog(c.answer), c.logged) << c.what;
}

// The version is the part after the "a" with ".zip" taken off; without an "a" the whole name is
// used.
TEST(UpdateAnswers, NewVersionComesFromTheFileName) {
    struct Case {
        const char* fileName;
        const char* version;
    };
    const Case cases[] = {{"2010.00.00.0a2012.01.15.3.zip", "2012.01.15.3"},
                          {"2012.1.1.0.zip", "2012.1.1.0"},  // no "a": the whole name
                          {"x.zipa1.2.zip", "1.2"},
                          {"1a2.ZIP", "2.ZIP"},  // ".zip" is removed only in lower case
                          {"1a2.zip.zip", "2.zip"}};
    for (const Case& c : cases) EXPECT_EQ(newVersionFromFileName(c.fileName), c.version);
}

// Each address is the server base plus a fixed path; query values are percent-encoded ("{G 1}"
// becomes "%7BG%201%7D", "g&x=1" becomes "g%26x%3D1"), and the download encodes "/" as %2F, so
// "../a b.zip" stays a single segment under the product folder. Empty values still appear, as
// "versao=" and "Versao=".
TEST(UpdateAddresses, PathsAndEncodedQueries) {
    const std::string s = "http://h:8";
    EXPECT_EQ(startupQueryUrl(s, "", "{G 1}"),
              "http://h:8/adm/versao.asp?versao=&produto=ZARVOVESMORATANDOREL&guid=%7BG%201%7D");
    EXPECT_EQ(updateQueryUrl(s, "2012.01.15.3", kProduto, kAlias, "g&x=1"),
              "http://h:8/adm/versao.asp?versao=2012.01.15.3&produto=ZARVOVESMORATANDOREL"
              "&alias=KVTR&guid=g%26x%3D1");
    EXPECT_EQ(downloadUrl(s, kProduto, "../a b.zip"),
              "http://h:8/adm/atualiza/ZARVOVESMORATANDOREL/..%2Fa%20b.zip");
    EXPECT_EQ(reportUrl(s, "1", kProduto, "g"),
              "http://h:8/adm/versao_atualiza_cliente.asp?versao=1&produto=ZARVOVESMORATANDOREL"
              "&guid=g");
    EXPECT_EQ(historyUrl(s, kProduto, ""),
              "http://h:8/historico_atualizacoes.asp?Produto=ZARVOVESMORATANDOREL&Versao=");
}

TEST(UpdateAddresses, ServerFromEnvironmentThenSettingsThenBuiltIn) {
    TempDir home;
    const char* saved = std::getenv("ZVT_UPDATE_SERVER");
    // The value is copied at once because later setenv calls may overwrite the string getenv
    // pointed to; the end of the test restores or removes the variable so later tests see the
    // environment they had.
    const std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("ZVT_UPDATE_SERVER");
    EXPECT_EQ(serverAddress(home.path).rfind("https://", 0), 0u);  // built in, https

    ProfileFile cfg(home / "cfg.ini");
    cfg.writeString("System", "ServidorAtualizacao", "http://deploy.example:81/");
    cfg.save();
    // The profile's ServidorAtualizacao key in section System overrides the built-in address, and
    // its trailing slash is dropped.
    EXPECT_EQ(serverAddress(home.path), "http://deploy.example:81");

    ::setenv("ZVT_UPDATE_SERVER", "http://127.0.0.1:9", 1);
    // The environment variable in turn overrides the profile, and the value "off" yields an empty
    // address.
    EXPECT_EQ(serverAddress(home.path), "http://127.0.0.1:9");
    ::setenv("ZVT_UPDATE_SERVER", "off", 1);
    EXPECT_EQ(serverAddress(home.path), "");

    if (saved != nullptr) {
        ::setenv("ZVT_UPDATE_SERVER", previous.c_str(), 1);
    } else {
        ::unsetenv("ZVT_UPDATE_SERVER");
    }
}

TEST(UpdateHttp, GetsDownloadsAndReportsErrors) {
    HttpTestServer server;
    server.serve("/page", "hello");
    const std::string big(300000, 'x');
    server.serve("/big", big);
    TempDir dir;

    std::vector<TransferEvent> events;
    HttpOptions options;
    // The observer is called synchronously here, since events is read right after get returns
    // without any locking.
    options.observer = [&](const TransferEvent& e) { events.push_back(e); };
    const HttpResult page = get(server.url() + "/page", options);
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.body, "hello");
    // Expected sequence: a Begin event carrying the 5-byte total, progress whose last report
    // before End has all 5 bytes done, and a closing End, so at least three events.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, TransferEvent::Kind::Begin);
    EXPECT_EQ(events.front().total, 5);
    EXPECT_EQ(events.back().kind, TransferEvent::Kind::End);
    EXPECT_EQ(events[events.size() - 2].done, 5);

    const HttpResult saved = download(server.url() + "/big", dir / "big", {});
    ASSERT_TRUE(saved.ok) << saved.error;
    // A 300000-byte body saved to disk must match the served one byte for byte.
    EXPECT_EQ(readFile(dir / "big"), big);

    // A missing file: the error names the status, and no partial file stays.
    const HttpResult missing = download(server.url() + "/none", dir / "none", {});
    EXPECT_FALSE(missing.ok);
    // connected stays true because the server did answer; only the status failed the request,
    // which tells a 404 apart from an unreachable server.
    EXPECT_TRUE(missing.connected);
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.error.find("404"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// A secure server may only redirect to https; a plain http server the operator configured keeps
// working, its redirects included.
TEST(UpdateHttp, RedirectsNeverLeaveHttps) {
    struct Case {
        const char* url;
        const char* protocols;
    };
    const Case cases[] = {
        {"https://atualizacoes.example/adm/versao.asp", "https"},
        {"HTTPS://atualizacoes.example/", "https"},
        {"http://atualizacoes.example/adm/versao.asp", "http,https"},
        {"http://127.0.0.1:8080", "http,https"},
    };
    // Only a URL whose scheme is https, in any letter case, is limited to https redirects; any
    // other keeps both protocols.
    for (const Case& c : cases) EXPECT_EQ(redirectProtocols(c.url), c.protocols) << c.url;

    HttpTestServer server;
    server.redirect("/moved", "/adm/versao.asp");
    server.serve("/adm/versao.asp", "NADA");
    const HttpResult page = get(server.url() + "/moved", {});
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.body, "NADA");
    // The request log shows both hops in order, so the body came from following the redirect on
    // the same plain http server.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/moved", "/adm/versao.asp"}));
}

// A body over its limit fails the request, whether the server announces its length or not, and
// a download leaves no partial file.
TEST(UpdateHttp, BodiesOverTheirLimitFail) {
    HttpTestServer server;
    server.serve("/big", std::string(300000, 'x'));
    TempDir dir;
    HttpOptions options;
    options.maxBodyBytes = 100000;
    // The 300000-byte body is three times the cap: the error must name the cap and the partial
    // file must be gone.
    const HttpResult saved = download(server.url() + "/big", dir / "big", options);
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("100000 bytes"), std::string::npos) << saved.error;
    EXPECT_FALSE(fs::exists(dir / "big"));
    const HttpResult page = get(server.url() + "/big", options);
    EXPECT_FALSE(page.ok);
    // get fails the same way and returns no partial body.
    EXPECT_TRUE(page.body.empty());

    options.maxBodyBytes = 300000;  // exactly the body: accepted
    EXPECT_TRUE(download(server.url() + "/big", dir / "big", options).ok);
    EXPECT_EQ(fs::file_size(dir / "big"), 300000u);
}

// The server accepts the request but never replies; checkForUpdates must give up after
// requestTimeoutMs, report failure, and have sent exactly one request.
TEST(UpdateHttp, ServerThatNeverAnswersEndsWithinTheTimeOut) {
    HttpTestServer server;
    server.serve("/adm/versao.asp", {200, "", "text/html", Mode::NeverAnswer});
    RunConfig config;
    config.server = server.url();
    config.requestTimeoutMs = 1000;
    const auto start = std::chrono::steady_clock::now();
    const StartupCheck check = checkForUpdates(config);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(check.failed);
    EXPECT_LT(took, std::chrono::seconds(10));  // 1 s time-out, generous bound for a loaded machine
    ASSERT_EQ(server.requestsFor("/adm/versao.asp").size(), 1u);
}

TEST(UpdateHttp, StalledDownloadFailsAndCancelEndsATransfer) {
    HttpTestServer server;
    server.serve("/stall", {200, std::string(100000, 'z'), "application/zip", Mode::StallMidBody});
    TempDir dir;
    HttpOptions options;
    options.totalTimeoutMs = 0;
    options.lowSpeedSeconds = 1;
    // The body stops part-way; with the total time-out at 0 and lowSpeedSeconds at 1 the transfer
    // must end with timedOut set and its partial file removed.
    const HttpResult stalled = download(server.url() + "/stall", dir / "a.zip", options);
    EXPECT_FALSE(stalled.ok);
    EXPECT_TRUE(stalled.timedOut);
    EXPECT_FALSE(fs::exists(dir / "a.zip"));

    std::atomic<bool> cancel{false};
    // With lowSpeedSeconds also 0, the stalled transfer is left to end through the cancel flag,
    // which another thread sets after 300 ms; cancelled must be reported and b.zip removed.
    options.lowSpeedSeconds = 0;
    options.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const HttpResult cancelled = download(server.url() + "/stall", dir / "b.zip", options);
    canceller.join();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(fs::exists(dir / "b.zip"));
}

TEST(UnpackUpdate, ExtractsFoldersFilesAndModes) {
    TempDir dir;
    const fs::path work = dir / "atualizacoes";
    fs::create_directories(work);
    // Entries are name, content, kind and mode; "win\\style.lcf" uses a backslash, which unpacking
    // treats as a folder separator, and "docs/deep" exists only through the file inside it, so
    // missing folders are created.
    test::writeZip(work / kArchiveName,
                   {{"ZarvoVesmoraTandorel", "program", ZipEntry::Kind::File, 0755},
                    {"docs/", "", ZipEntry::Kind::Folder},
                    {"docs/deep/leia.txt", "text"},
                    {"win\\style.lcf", "lang"}});
    const UnpackResult result = unpackUpdate(work / kArchiveName, work);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readFile(work / "ZarvoVesmoraTandorel"), "program");
    EXPECT_EQ(readFile(work / "docs/deep/leia.txt"), "text");
    EXPECT_EQ(readFile(work / "win/style.lcf"), "lang");
    struct stat st {};
    ASSERT_EQ(::stat((work / "ZarvoVesmoraTandorel").c_str(), &st), 0);
    // Only the permission bits are compared, since st_mode also carries the file type; the
    // program's 0755 must survive unpacking.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(UnpackUpdate, RefusesArchivesThatReachOutside) {
    struct Case {
        const char* what;
        ZipEntry hostile;
    };
    // Backslashes count as separators, so "..\\escaped.txt" climbs out too; a drive letter is
    // refused as an absolute path, and links are refused both to an absolute file and to "..".
    const Case cases[] = {
        {"climbs out", {"../escaped.txt", "x"}},
        {"climbs out deeper", {"sub/../../escaped.txt", "x"}},
        {"climbs out with backslashes", {"..\\escaped.txt", "x"}},
        {"absolute", {"/tmp/zvt-update-test-escaped.txt", "x"}},
        {"drive letter", {"C:/escaped.txt", "x"}},
        {"link", {"link", "/etc/passwd", ZipEntry::Kind::Link}},
        {"link to a folder", {"linked", "..", ZipEntry::Kind::Link}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path work = dir / "atualizacoes";
        fs::create_directories(work);
        // A harmless entry first: the archive is refused before anything is written.
        test::writeZip(work / kArchiveName, {{"first.txt", "1"}, c.hostile, {"last.txt", "2"}});
        const UnpackResult result = unpackUpdate(work / kArchiveName, work);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_NE(result.error.find("refused"), std::string::npos)
            << c.what << ": " << result.error;
        // The whole temporary folder is listed, not just work, so an entry that escaped one level
        // up would also show here.
        EXPECT_EQ(tree(dir.path),
                  (std::vector<std::string>{"atualizacoes", "atualizacoes/atualizacao.zip"}))
            << c.what;
        EXPECT_FALSE(fs::exists("/tmp/zvt-update-test-escaped.txt"));
    }
}

// A zip bomb: a small archive whose entries unpack to more than the cap is refused from its
// directory, before anything is written.
TEST(UnpackUpdate, RefusesArchivesThatUnpackOverTheCap) {
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        bool ok;
    };
    // A megabyte of zeros compresses well under the 100000-byte cap, as the file_size assertion
    // checks, yet unpacks to 1048576 bytes.
    const std::string zeros(1 << 20, '\0');
    const std::string half(60000, 'h');
    // Two 60000-byte entries add up to 120000 and are refused; 60000 plus 40000 is exactly 100000
    // and passes, so the cap is inclusive.
    const Case cases[] = {
        {"one entry of 1 MB", {{"first.txt", "1"}, {"bomb.bin", zeros}}, false},
        {"entries that add up over the cap", {{"a.bin", half}, {"b.bin", half}}, false},
        {"entries just within the cap",
         {{"a.bin", half}, {"b.bin", std::string(40000, 'b')}},
         true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path work = dir / "atualizacoes";
        fs::create_directories(work);
        test::writeZip(work / kArchiveName, c.entries);
        // The archive itself stays under the cap, so only the sizes of its entries can cause the
        // refusal.
        ASSERT_LT(fs::file_size(work / kArchiveName), 100000u) << c.what;
        const UnpackResult result = unpackUpdate(work / kArchiveName, work, 100000);
        EXPECT_EQ(result.ok, c.ok) << c.what << ": " << result.error;
        if (!c.ok) {
            EXPECT_NE(result.error.find("more than 100000 bytes"), std::string::npos)
                << c.what << ": " << result.error;
            EXPECT_EQ(tree(dir.path),
                      (std::vector<std::string>{"atualizacoes", "atualizacoes/atualizacao.zip"}))
                << c.what;
        }
    }
}

TEST(UnpackUpdate, MissingAndDamagedArchivesFail) {
    TempDir dir;
    // A missing archive fails, and so does a file that is not a zip, with a non-empty error.
    EXPECT_FALSE(unpackUpdate(dir / kArchiveName, dir.path).ok);
    writeFile(dir / kArchiveName, "this is not a zip archive");
    const UnpackResult damaged = unpackUpdate(dir / kArchiveName, dir.path);
    EXPECT_FALSE(damaged.ok);
    EXPECT_FALSE(damaged.error.empty());
}

TEST(CopyUpdateTree, BackupNames) {
    // The suffix goes before the last extension, or at the end when there is none: "a.tar.gz"
    // gives "a.tar-old.gz".
    EXPECT_EQ(backupName("/p/ZarvoVesmoraTandorel", "-old"), "/p/ZarvoVesmoraTandorel-old");
    EXPECT_EQ(backupName("/p/lang.lcf", "-old1"), "/p/lang-old1.lcf");
    EXPECT_EQ(backupName("/p/a.tar.gz", "-old"), "/p/a.tar-old.gz");
}

// A program folder with its files and an unpacked update in its working folder.
struct InstallFixture {
    TempDir home;
    // Members are initialised in declaration order, so home must stay declared before work, which
    // is built from home.path.
    fs::path work = workingFolder(home.path);
    InstallFixture() {
        writeFile(home / "ZarvoVesmoraTandorel", "old program");
        writeFile(home / "lang.lcf", "old lang");
        fs::permissions(home / "ZarvoVesmoraTandorel", fs::perms(0755));
        writeFile(work / "ZarvoVesmoraTandorel", "new program");
        writeFile(work / "lang.lcf", "new lang");
        // writeFile creates missing parent folders, which plugins/ relies on.
        writeFile(work / "plugins/new.so", "new plugin");  // a folder the program lacks
        writeFile(work / kArchiveName, "the archive");
        // Neither the archive nor this inner ".ZIP" file may be copied into the program folder,
        // the second despite its upper-case extension.
        writeFile(work / "inner.ZIP", "an archive in the archive");
    }
};

TEST(CopyUpdateTree, ReplacesFilesKeepingOldCopies) {
    InstallFixture f;
    // A stale "lang-old.lcf" can be replaced, so it is overwritten with the current old file
    // rather than pushing the backup on to "-old1".
    writeFile(f.home / "lang-old.lcf", "from an earlier update");
    const CopyResult result = copyUpdateTree(f.work, f.home.path);
    ASSERT_EQ(result.outcome, CopyResult::Outcome::Ok) << result.error;
    EXPECT_EQ(readFile(f.home / "ZarvoVesmoraTandorel"), "new program");
    EXPECT_EQ(readFile(f.home / "ZarvoVesmoraTandorel-old"), "old program");
    EXPECT_EQ(readFile(f.home / "lang.lcf"), "new lang");
    EXPECT_EQ(readFile(f.home / "lang-old.lcf"), "old lang");
    EXPECT_EQ(readFile(f.home / "plugins/new.so"), "new plugin");
    EXPECT_FALSE(fs::exists(f.home / kArchiveName));
    EXPECT_FALSE(fs::exists(f.home / "inner.ZIP"));
    // The program stays executable.
    EXPECT_EQ(fs::status(f.home / "ZarvoVesmoraTandorel").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

TEST(CopyUpdateTree, OldCopyThatCannotGoMovesToOld1) {
    // A "-old" that cannot be deleted nor replaced (here a folder with content, as a file still
    // in use is on other systems) sends the file to "-old1".
    InstallFixture f;
    writeFile(f.home / "ZarvoVesmoraTandorel-old/busy", "busy");
    CopyResult result = copyUpdateTree(f.work, f.home.path);
    ASSERT_EQ(result.outcome, CopyResult::Outcome::Ok) << result.error;
    // The old program went to "-old1" while the blocking "-old" folder was left in place.
    EXPECT_EQ(readFile(f.home / "ZarvoVesmoraTandorel-old1"), "old program");
    EXPECT_EQ(readFile(f.home / "ZarvoVesmoraTandorel"), "new program");
}

// A file that cannot be replaced part-way through: everything copied before it is put back, so
// the program is never left half old, half new.
TEST(CopyUpdateTree, RollsBackWhenAFileCannotBeReplaced) {
    struct Case {
        const char* what;
        std::function<void(InstallFixture&)> setUp;
        CopyResult::Outcome outcome;
    };
    // First case: lang.lcf has both backup names blocked by non-empty folders, so it fails after
    // the program was already replaced; second case: plugins/new.so has been copied when
    // zz/late.txt hits the file "zz", so the new plugins folder must disappear again.
    const Case cases[] = {
        {"the second file can be moved to neither backup name",
         [](InstallFixture& f) {
             // The files go in name order: the program first, then lang.lcf.
             writeFile(f.home / "lang-old.lcf/busy", "busy");
             writeFile(f.home / "lang-old1.lcf/busy", "busy");
         },
         CopyResult::Outcome::CannotMoveAside},
        {"a file after a new folder cannot be copied",
         [](InstallFixture& f) {
             // plugins/new.so goes in first; "zz" is a file where the update needs a folder.
             writeFile(f.work / "zz/late.txt", "late");
             writeFile(f.home / "zz", "a file, not a folder");
         },
         CopyResult::Outcome::CopyFailed},
    };
    for (const Case& c : cases) {
        InstallFixture f;
        c.setUp(f);
        // before is taken after setUp, so the planted folders belong to the state that must come
        // back unchanged.
        const std::vector<std::string> before = tree(f.home.path);
        const CopyResult result = copyUpdateTree(f.work, f.home.path);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_NE(result.error.find("put back"), std::string::npos) << c.what << result.error;
        // copied reads 0 although files were written before the failure, so the count describes
        // what is left installed.
        EXPECT_EQ(result.copied, 0) << c.what;
        EXPECT_EQ(readFile(f.home / "ZarvoVesmoraTandorel"), "old program") << c.what;
        EXPECT_EQ(readFile(f.home / "lang.lcf"), "old lang") << c.what;
        // The put-back program keeps its mode 0755, not only its content.
        EXPECT_EQ(fs::status(f.home / "ZarvoVesmoraTandorel").permissions() & fs::perms::all,
                  fs::perms(0755))
            << c.what;
        EXPECT_EQ(tree(f.home.path), before) << c.what;  // no backup, no new file or folder
    }
}

TEST(PurgeFolder, EmptiesTheFolderWithoutFollowingLinks) {
    TempDir dir;
    writeFile(dir / "keep/precious.txt", "precious");
    const fs::path work = dir / "atualizacoes";
    writeFile(work / "a.txt", "a");
    writeFile(work / "sub/deeper/b.txt", "b");
    // A link inside work points at a folder outside it that must survive.
    fs::create_directory_symlink(dir / "keep", work / "link");
    // purgeFolder removes everything inside work while keeping work itself; the link is removed as
    // a link, so precious.txt behind it stays.
    purgeFolder(work);
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(readFile(dir / "keep/precious.txt"), "precious");
}

// An update server on 127.0.0.1 and a program folder to update.
class UpdateRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(home / "ZarvoVesmoraTandorel", "old program");
        // The page at "/" is what the run's connection test asks for; it answers whatever the
        // other routes do.
        server.serve("/", "<html>servidor</html>");
        config.server = server.url();
        config.programFolder = home.path;
        config.guid = "guid-1";
        // versao is the version the query sends as current.
        config.versao = "2010.00.00.0";
        config.requestTimeoutMs = 5000;
    }
    // answer sets the body of the version query; archive serves bytes at the download path the run
    // builds from the product folder and the file name.
    void answer(const std::string& body) { server.serve("/adm/versao.asp", body); }
    void archive(const std::string& name, const std::string& bytes) {
        server.serve("/adm/atualiza/ZARVOVESMORATANDOREL/" + name, bytes);
    }
    RunResult run() {
        // marks is cleared on every run because one test can call run several times on the same
        // fixture and would otherwise see the steps of earlier runs.
        marks.clear();
        RunObserver observer;
        // Each step number is recorded with its failure flag, in call order.
        observer.markStep = [this](int step, bool failed) { marks.emplace_back(step, failed); };
        return runUpdate(config, observer);
    }
    // The labels of each message, joined with "+".
    static std::vector<std::string> shown(const RunResult& r) {
        std::vector<std::string> out;
        for (const RunMessage& m : r.messages) {
            std::string line = m.text;
            // A message with empty text and labels a and b shows "a+b"; text "x" with label a
            // shows "x+a".
            for (const std::string& l : m.labels) line += (line.empty() ? "" : "+") + l;
            out.push_back(line);
        }
        return out;
    }

    TempDir home;
    HttpTestServer server;
    RunConfig config;
    std::vector<std::pair<int, bool>> marks;
    const std::string goodName = "2010.00.00.0a2012.01.15.3.zip";
};

TEST_F(UpdateRunTest, SuccessInstallsReportsAndGivesTheNewVersion) {
    answer(goodName);
    archive(goodName, test::zipBytes({{"ZarvoVesmoraTandorel", "new program"}}));
    // A file left in the working folder by an earlier run must be gone afterwards, so the run
    // purges that folder.
    writeFile(workingFolder(home.path) / "left-over", "from an earlier run");
    const RunResult r = run();
    EXPECT_EQ(r.end, RunEnd::Success) << r.detail;
    EXPECT_EQ(r.novaVersao, "2012.01.15.3");
    EXPECT_TRUE(r.closeWindow);
    EXPECT_EQ(shown(r),
              (std::vector<std::string>{"lblAtualizacaoConcluidaSucesso+"
                                        "lblReinicieSistemaParaAtualizacoesTenhamEfeito"}));
    // A success marks steps 0 to 6, each once and none failed.
    EXPECT_EQ(
        marks,
        (std::vector<std::pair<int, bool>>{
            {0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}}));
    EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel"), "new program");
    EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel-old"), "old program");
    EXPECT_TRUE(fs::is_empty(workingFolder(home.path)));
    const auto queries = server.requestsFor("/adm/versao.asp");
    ASSERT_EQ(queries.size(), 1u);
    // The query carries the current version, the product, the alias and the guid, in that order.
    EXPECT_EQ(queries[0],
              "/adm/versao.asp?versao=2010.00.00.0&produto=ZARVOVESMORATANDOREL"
              "&alias=KVTR&guid=guid-1");
    // One report of the installed update goes to the server.
    EXPECT_EQ(server.requestsFor("/adm/versao_atualiza_cliente.asp").size(), 1u);
}

// Pages made on Windows end the file's name with "\r\n": the download asks for the bare name.
TEST_F(UpdateRunTest, FileNameWithALineBreakDownloadsTheBareName) {
    answer(" " + goodName + "\r\n");
    archive(goodName, test::zipBytes({{"ZarvoVesmoraTandorel", "new program"}}));
    const RunResult r = run();
    EXPECT_EQ(r.end, RunEnd::Success) << r.detail;
    // resposta holds the answer trimmed, and the download asked for exactly that name.
    EXPECT_EQ(r.resposta, goodName);
    EXPECT_EQ(r.novaVersao, "2012.01.15.3");
    EXPECT_EQ(server.requestsFor("/adm/atualiza/ZARVOVESMORATANDOREL/" + goodName).size(), 1u);
    EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel"), "new program");
}

TEST_F(UpdateRunTest, EveryFailureEndsAsItShould) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        RunEnd end;
        std::vector<std::string> messages;
        bool closes;
    };
    const std::string damaged = "not a zip";
    // Order matters: the server keeps routes and home keeps files from earlier cases, so "missing
    // update file" must run before any case serves a9.zip, or it would find that archive.
    const Case cases[] = {
        {"NADA",
         [&] { answer("NADA"); },
         RunEnd::NoUpdate,
         {"lblNaoHaAtualizacoesDisponiveis"},
         false},
        {"nada",
         [&] { answer("nada"); },
         RunEnd::NoUpdate,
         {"lblNaoHaAtualizacoesDisponiveis"},
         false},
        {"NADA with a line break",
         [&] { answer("NADA\r\n"); },
         RunEnd::NoUpdate,
         {"lblNaoHaAtualizacoesDisponiveis"},
         false},
        {"ERRO",
         [&] { answer("ERRO"); },
         RunEnd::ServerError,
         {"lblNaoPossivelBaixarArquivoAtualizacao"},
         false},
        {"ERRO with a line break",
         [&] { answer("ERRO\n"); },
         RunEnd::ServerError,
         {"lblNaoPossivelBaixarArquivoAtualizacao"},
         false},
        {"missing update file",
         [&] { answer("a9.zip"); },
         RunEnd::DownloadFailed,
         {"HTTP/1.1 404 from " + server.url() + "/adm/atualiza/ZARVOVESMORATANDOREL/a9.zip"},
         false},
        {"archive that does not unpack",
         [&] {
             answer("a9.zip");
             archive("a9.zip", damaged);
         },
         RunEnd::UnpackFailed,
         {"lblNaoPossivelEfetuarAtualizacao+lblErroDescompactarArquivoAtualizacao"},
         true},
        {"hostile archive",
         [&] {
             answer("a9.zip");
             archive("a9.zip", test::zipBytes({{"../escaped", "x"}}));
         },
         RunEnd::UnpackFailed,
         {"lblNaoPossivelEfetuarAtualizacao+lblErroDescompactarArquivoAtualizacao"},
         true},
        {"second program file that cannot be moved aside",
         [&] {
             answer("a9.zip");
             archive("a9.zip",
                     test::zipBytes({{"ZarvoVesmoraTandorel", "new"}, {"zz.lcf", "new lang"}}));
             writeFile(home / "zz.lcf", "old lang");
             // The program sorts before zz.lcf, so it has already been replaced when zz.lcf finds
             // both backup names blocked, and it must be put back.
             writeFile(home / "zz-old.lcf/busy", "");
             writeFile(home / "zz-old1.lcf/busy", "");
         },
         RunEnd::CopyFailed,
         {"lblAtualizacaoCancelada", "lblNaoPossivelEfetuarAtualizacao"},
         true},
        {"program file that cannot be moved aside",
         [&] {
             answer("a9.zip");
             archive("a9.zip", test::zipBytes({{"ZarvoVesmoraTandorel", "new"}}));
             writeFile(home / "ZarvoVesmoraTandorel-old/busy", "");
             writeFile(home / "ZarvoVesmoraTandorel-old1/busy", "");
         },
         RunEnd::CopyFailed,
         {"lblAtualizacaoCancelada", "lblNaoPossivelEfetuarAtualizacao"},
         true},
        {"archive larger than the cap",
         [&] {
             answer("a9.zip");
             archive("a9.zip", test::zipBytes({{"ZarvoVesmoraTandorel", "new"}}));
             // A 50-byte limit stops the download itself, since the zip is larger; the error names
             // that limit.
             config.maxUpdateBytes = 50;
         },
         RunEnd::DownloadFailed,
         {"the answer is longer than 50 bytes"},
         false},
        {"zip bomb",
         [&] {
             answer("a9.zip");
             archive("a9.zip", test::zipBytes({{"ZarvoVesmoraTandorel", "new"},
                                               {"bomb.bin", std::string(1 << 20, '\0')}}));
             // At 100000 the small archive downloads, but its megabyte entry exceeds the same
             // limit when unpacked.
             config.maxUpdateBytes = 100000;
         },
         RunEnd::UnpackFailed,
         {"lblNaoPossivelEfetuarAtualizacao+lblErroDescompactarArquivoAtualizacao"},
         true},
    };
    for (const Case& c : cases) {
        // Cases share the fixture and two of them lower maxUpdateBytes, so it is reset before each
        // setUp.
        config.maxUpdateBytes = kMaxUpdateBytes;
        c.setUp();
        const RunResult r = run();
        EXPECT_EQ(r.end, c.end) << c.what << ": " << r.detail;
        EXPECT_EQ(shown(r), c.messages) << c.what;
        EXPECT_EQ(r.closeWindow, c.closes) << c.what;
        EXPECT_EQ(r.novaVersao, "") << c.what;
        EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel"), "old program") << c.what;
        // Only a regular file is ruled out here: later cases leave a folder at the "-old" name on
        // purpose.
        EXPECT_FALSE(fs::is_regular_file(home / "ZarvoVesmoraTandorel-old")) << c.what;
        EXPECT_FALSE(fs::exists(home.path.parent_path() / "escaped")) << c.what;
        // Only runs that close the window must leave the working folder empty; download failures
        // keep it open.
        if (c.closes) {
            EXPECT_TRUE(fs::is_empty(workingFolder(home.path))) << c.what;
        }
    }
}

TEST_F(UpdateRunTest, ConnectionTestFailures) {
    // Nobody listens: no connection at all, so both messages.
    config.server = "http://127.0.0.1:1";
    RunResult r = run();
    EXPECT_EQ(r.end, RunEnd::ConnectionFailed);
    EXPECT_EQ(shown(r), (std::vector<std::string>{"lblErroNaoPossivelEfetuarAtualizacao",
                                                  "lblNaoHaConexaoComInternet"}));
    // Step 0 is marked twice, first without and then with the failure flag, and no later step is
    // reached.
    EXPECT_EQ(marks, (std::vector<std::pair<int, bool>>{{0, false}, {0, true}}));

    // The server answers with an error: connected, so only the first.
    config.server = server.url();
    // The answer at "/" becomes status 500 with body "broken", so the server is reached but
    // refuses the test.
    server.serve("/", {500, "broken"});
    r = run();
    EXPECT_EQ(r.end, RunEnd::ConnectionFailed);
    EXPECT_EQ(shown(r), (std::vector<std::string>{"lblErroNaoPossivelEfetuarAtualizacao"}));
}

}  // namespace
}  // namespace zvt::update
