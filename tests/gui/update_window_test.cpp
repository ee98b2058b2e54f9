// The update window, the history window and the start-up update check, against a real HTTP
// server on 127.0.0.1: every end of a run with its step marks, messages and window state, the
// stall guard, the version stored after a success, and the question at start-up.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include "core/lang/language_file.h"
#include "core/lang/lcf_source.h"
#include "core/platform/log.h"
#include "core/settings/profile_file.h"
#include "core/update/update_files.h"
#include "recorder/update_check.h"
#include "recorder/update_history_window.h"
#include "recorder/update_window.h"
#include "tests/gui/recorder_window_fixture.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt/wait.h"
#include "tests/support/zip_builder.h"

namespace zvt::test {

// Receives the links the history window hands to the desktop, per scheme.
class HistoryLinkCatcher : public QObject {
    Q_OBJECT

  public:
    // Each URL handed to open, in arrival order. The link test compares the whole list, so order
    // and duplicates count.
    QList<QUrl> opened;

  public slots:
    // It is registered by its name "open" through QDesktopServices::setUrlHandler. Renaming it or
    // changing its signature makes the registration miss it, and links would then reach the real
    // desktop.
    void open(const QUrl& url) { opened << url; }
};

namespace {

namespace fs = std::filesystem;
using Mode = HttpTestServer::Response::Mode;
using M = StepMark;

// The update name is the current version "2010.00.00.0", then "a", the new version and ".zip".
// After a successful run the tests expect "2012.01.15.3" as the new version in novaVersao, in
// sVersao and as the return value of openUpdater.
const std::string kUpdateName = "2010.00.00.0a2012.01.15.3.zip";
// The archive named by versao.asp is served under this folder. The 404 case expects its message to
// carry the full URL made of the server, this path and the name.
const std::string kDownloadPath = "/adm/atualiza/ZARVOVESMORATANDOREL/";

// A program folder, an update server, and the update window over them with its messages
// captured.
class UpdateWindowTest : public ::testing::Test {
  protected:
    // Every failure case checks that the program file still reads "old program". The root page is
    // served so that a plain request to the server succeeds.
    void SetUp() override {
        writeFile(home / "ZarvoVesmoraTandorel", "old program");
        writeDefaultSettings(home.path);
        server.serve("/", "<html>ok</html>");
    }

    // An empty address selects the fixture's server. stallMs of 2500 sets how long a download may
    // go without progress before the guard ends the run. The caption passed to showMessage is
    // dropped because the tests compare only kind and text.
    FrmAtualizacaoSemBanco& openWindow(std::string address = {}) {
        UpdateWindowOptions options;
        options.programFolder = home.path;
        options.server = address.empty() ? server.url() : address;
        options.guid = "guid-1";
        options.versao = "2010.00.00.0";
        options.stallMs = 2500;
        options.showMessage = [this](MessageKind kind, const QString&, const QString& text) {
            messages.push_back({kind, {}, text});
        };
        // Assigning over `window` destroys any earlier window, so each case of a looped test
        // starts with a fresh, idle one.
        window = std::make_unique<FrmAtualizacaoSemBanco>(std::move(options));
        window->show();
        return *window;
    }

    // Starts a run with "Iniciar" and waits for its end.
    void runToEnd() {
        bool ended = false;
        // The handler is connected before the click, so an end reached during the click is still
        // seen. The connection lives as long as the window.
        QObject::connect(window.get(), &FrmAtualizacaoSemBanco::runEnded, [&] { ended = true; });
        QTest::mouseClick(child<QPushButton>("ConnectButton"), Qt::LeftButton);
        // A fatal assertion inside a helper returns only from the helper. The calling test goes on
        // to its own checks after a timeout.
        ASSERT_TRUE(waitFor([&] { return ended; }));
    }

    std::vector<M> marks() const {
        std::vector<M> out;
        // There is one mark per step, in tree order. The tests compare against six-element
        // vectors, the same count as the rows of TreeView1.
        for (int i = 0; i < update::kStepCount; ++i) out.push_back(window->stepMark(i));
        return out;
    }

    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const ShownMessage& m : messages) out.push_back(m.text);
        return out;
    }

    template <typename T = QWidget>
    T* child(const char* name) const {
        auto* found = window->findChild<T*>(QString::fromLatin1(name));
        // The failure names the missing widget. The pointer is returned whether or not it was
        // found.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Members are destroyed in reverse order, so `window`, declared last, goes first, before the
    // server and the folder it uses.
    TempDir home;
    HttpTestServer server;
    // This is filled by the showMessage callback of openWindow. Tests clear it before each run
    // they check.
    std::vector<ShownMessage> messages;
    std::unique_ptr<FrmAtualizacaoSemBanco> window;
};

TEST_F(UpdateWindowTest, OpensIdleWithItsComponents) {
    openWindow();
    EXPECT_EQ(window->objectName(), "TFrmAtualizacaoSemBanco");
    EXPECT_EQ(window->windowTitle(), "Verificar atualizações");
    EXPECT_EQ(window->size(), QSize(570, 361));
    // child is called here only for its not-null check.
    for (const char* name : {"TreeView1", "LStatus", "LTamanho", "LBaixado", "LRestante", "Gauge1",
                             "BDetalhes", "ConnectButton", "SBFechar", "PanelIdioma"})
        child(name);
    EXPECT_NE(window->findChild<QTimer*>("Timer1"), nullptr);
    EXPECT_EQ(child<QLabel>("lblNaoHaConexaoComInternet")->text(), "Não há conexão com a internet");
    EXPECT_FALSE(child("PanelIdioma")->isVisible());
    auto* steps = child<QTreeWidget>("TreeView1");
    ASSERT_EQ(steps->topLevelItemCount(), 6);
    EXPECT_EQ(steps->topLevelItem(0)->text(0), "Estabelecendo a conexão");
    EXPECT_EQ(steps->topLevelItem(5)->text(0), "Finalizando a atualização");
    // An idle window has every step Pending until "Iniciar" is pressed.
    EXPECT_EQ(marks(), std::vector<M>(6, M::Pending));
    EXPECT_TRUE(child<QPushButton>("ConnectButton")->isEnabled());
    EXPECT_EQ(child<QPushButton>("BDetalhes")->text(), "Histórico");
}

TEST_F(UpdateWindowTest, EveryEndOfARun) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::vector<M> marks;
        std::vector<QString> messages;
        bool open;
    };
    // A heading and its detail are joined by a blank line inside one message.
    const QString both = QStringLiteral("\n\n");
    const std::string missingUrl = server.url() + kDownloadPath + "a9.zip";
    // `open` says whether the window is still visible after the run. When the run fails after the
    // download, the window closes and the working folder is expected to be empty.
    const Case cases[] = {
        {"NADA",
         [&] { server.serve("/adm/versao.asp", "NADA"); },
         std::vector<M>(6, M::Pending),
         {"Não há atualizações disponíveis"},
         true},
        {"nada",
         [&] { server.serve("/adm/versao.asp", "nada"); },
         std::vector<M>(6, M::Pending),
         {"Não há atualizações disponíveis"},
         true},
        {"ERRO",
         [&] { server.serve("/adm/versao.asp", "ERRO"); },
         {M::Done, M::Failed, M::Failed, M::Failed, M::Failed, M::Failed},
         {"Não foi possível baixar o arquivo de atualização"},
         true},
        {"missing update file",
         [&] { server.serve("/adm/versao.asp", "a9.zip"); },
         {M::Done, M::Done, M::Current, M::Pending, M::Pending, M::Pending},
         {QString::fromStdString("HTTP/1.1 404 from " + missingUrl)},
         true},
        {"archive that does not unpack",
         [&] {
             server.serve("/adm/versao.asp", "a9.zip");
             server.serve(kDownloadPath + "a9.zip", "PK but not a zip archive");
         },
         {M::Done, M::Done, M::Done, M::Failed, M::Failed, M::Failed},
         {"Não foi possível efetuar a atualização" + both +
          "Erro ao descompactar o arquivo de atualização"},
         false},
        {"program file that cannot be moved aside",
         [&] {
             server.serve("/adm/versao.asp", "a9.zip");
             // The archive holds a new program file, so only the move of the old one can fail
             // here.
             server.serve(kDownloadPath + "a9.zip",
                          zipBytes({{"ZarvoVesmoraTandorel", "new program"}}));
             // Both "-old" and "-old1" hold a file, so neither name is free. With only "-old"
             // taken, SuccessInstallsAndCloses moves the program to "-old1".
             writeFile(home / "ZarvoVesmoraTandorel-old/in-use", "");
             writeFile(home / "ZarvoVesmoraTandorel-old1/in-use", "");
         },
         {M::Done, M::Done, M::Done, M::Done, M::Failed, M::Failed},
         {"Atualização cancelada", "Não foi possível efetuar a atualização"},
         false},
    };
    // The cases share one server and one folder. Each setUp replaces the versao.asp answer of the
    // case before. The case that leaves folders behind comes last, so those folders reach no other
    // case.
    for (const Case& c : cases) {
        messages.clear();
        c.setUp();
        openWindow();
        runToEnd();
        EXPECT_EQ(marks(), c.marks) << c.what;
        EXPECT_EQ(texts(), c.messages) << c.what;
        EXPECT_EQ(window->isVisible(), c.open) << c.what;
        // No failure sets novaVersao. Only the successful run fills it.
        EXPECT_EQ(window->novaVersao(), "") << c.what;
        if (c.open) {
            EXPECT_TRUE(child<QPushButton>("ConnectButton")->isEnabled()) << c.what;
        }
        EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel"), "old program") << c.what;
        if (!c.open) {
            EXPECT_TRUE(fs::is_empty(update::workingFolder(home.path))) << c.what;
        }
    }
}

// No server is expected at port 1 of 127.0.0.1. The run marks all six steps Failed, shows two
// messages in order and clears the status label.
TEST_F(UpdateWindowTest, ConnectionTestFailsWithoutAServer) {
    openWindow("http://127.0.0.1:1");
    runToEnd();
    EXPECT_EQ(marks(), std::vector<M>(6, M::Failed));
    EXPECT_EQ(texts(), (std::vector<QString>{"Erro, não foi possível efetuar a atualização",
                                             "Não há conexão com a internet"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(child<QPushButton>("ConnectButton")->isEnabled());
    EXPECT_TRUE(child<QLabel>("LStatus")->text().isEmpty());
}

TEST_F(UpdateWindowTest, SuccessInstallsAndCloses) {
    server.serve("/adm/versao.asp", kUpdateName);
    server.serve(kDownloadPath + kUpdateName,
                 zipBytes({{"ZarvoVesmoraTandorel", "new program"}, {"docs/leia.txt", "novo"}}));
    // An earlier "-old" still in use: the program goes to "-old1".
    writeFile(home / "ZarvoVesmoraTandorel-old/in-use", "");
    openWindow();
    runToEnd();
    EXPECT_EQ(marks(), std::vector<M>(6, M::Done));
    EXPECT_EQ(texts(), (std::vector<QString>{
                           "Atualização concluída com sucesso.\n\nReinicie o sistema para que as "
                           "atualizações tenham efeito."}));
    // The success message is a Plain message, not a warning or an error.
    EXPECT_EQ(messages[0].kind, MessageKind::Plain);
    EXPECT_EQ(child<QLabel>("LStatus")->text(), "Concluído");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->novaVersao(), "2012.01.15.3");
    EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel"), "new program");
    EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel-old1"), "old program");
    // Files in subfolders of the archive are placed under the program folder too.
    EXPECT_EQ(readFile(home / "docs/leia.txt"), "novo");
    EXPECT_TRUE(fs::is_empty(update::workingFolder(home.path)));
    // A run that installs reports to the server exactly once.
    EXPECT_EQ(server.requestsFor("/adm/versao_atualiza_cliente.asp").size(), 1u);
}

TEST_F(UpdateWindowTest, DownloadThatStopsMovingFailsWithTheStallMessage) {
    server.serve("/adm/versao.asp", kUpdateName);
    // StallMidBody sends half of the 200000-byte body and then stops. No progress follows, so the
    // 2500 ms stall guard ends the run with the download step Failed.
    server.serve(kDownloadPath + kUpdateName,
                 {200, std::string(200000, 'z'), "application/zip", Mode::StallMidBody});
    openWindow();
    runToEnd();
    EXPECT_EQ(marks(),
              (std::vector<M>{M::Done, M::Done, M::Failed, M::Failed, M::Failed, M::Failed}));
    EXPECT_EQ(texts(), (std::vector<QString>{
                           "Não foi possível completar o download das atualizações.\n\nPor favor "
                           "tente novamente."}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(child<QPushButton>("ConnectButton")->isEnabled());
    // A stalled download leaves nothing behind in the working folder.
    EXPECT_TRUE(fs::is_empty(update::workingFolder(home.path)));

    // "Iniciar" starts over; the server now answers NADA.
    messages.clear();
    // The same window accepts a second run. The new answer replaces the old one on the server.
    server.serve("/adm/versao.asp", "NADA");
    runToEnd();
    EXPECT_EQ(texts(), (std::vector<QString>{"Não há atualizações disponíveis"}));
}

TEST_F(UpdateWindowTest, DownloadShowsItsProgressAndClosingCancelsIt) {
    server.serve("/adm/versao.asp", kUpdateName);
    server.serve(kDownloadPath + kUpdateName,
                 {200, std::string(200000, 'z'), "application/zip", Mode::StallMidBody});
    openWindow();
    QTest::mouseClick(child<QPushButton>("ConnectButton"), Qt::LeftButton);
    // Step 2 becomes Current once the download starts.
    ASSERT_TRUE(waitFor([&] { return window->stepMark(2) == M::Current; }));
    // The read-outs show the half that arrived before the server stopped.
    const QLocale locale;
    ASSERT_TRUE(waitFor([&] {
        // 100000 bytes is 97.65625 KB. Total 200000 bytes, received 100000 and remaining 100000
        // give the three read-outs.
        return child<QLabel>("LBaixado")->text() == formatKilobytes(100000 / 1024.0, locale);
    }));
    EXPECT_EQ(child<QLabel>("LTamanho")->text(), formatKilobytes(200000 / 1024.0, locale));
    EXPECT_EQ(child<QLabel>("LRestante")->text(), formatKilobytes(100000 / 1024.0, locale));
    EXPECT_TRUE(child<QLabel>("LStatus")->text().startsWith("Taxa de Transferência "));
    // The gauge counts bytes: its maximum is the declared size and its value is the bytes
    // received.
    EXPECT_EQ(child<QProgressBar>("Gauge1")->maximum(), 200000);
    EXPECT_EQ(child<QProgressBar>("Gauge1")->value(), 100000);
    // Closing during a download cancels it. The window hides, stops running, shows no message and
    // leaves the program file untouched.
    QTest::mouseClick(child<QPushButton>("SBFechar"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->running());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readFile(home / "ZarvoVesmoraTandorel"), "old program");
}

TEST_F(UpdateWindowTest, OpenUpdaterStoresTheNewVersion) {
    server.serve("/adm/versao.asp", kUpdateName);
    server.serve(kDownloadPath + kUpdateName, zipBytes({{"ZarvoVesmoraTandorel", "new"}}));
    // The empty second field is the stored version. The guid and server are given directly, and
    // messages go to the same list the window tests use.
    UpdaterInputs inputs{home.path, "", "guid-9", server.url(),
                         [this](MessageKind kind, const QString& caption, const QString& text) {
                             messages.push_back({kind, caption, text});
                         }};
    // With no parent and `true`, openUpdater runs the update window and returns the version it
    // installed.
    const std::string installed = openUpdater(nullptr, inputs, true);
    EXPECT_EQ(installed, "2012.01.15.3");
    EXPECT_EQ(ProfileFile(home / "cfg.ini").readString("System", "sVersao"), "2012.01.15.3");
    // Other settings written by writeDefaultSettings survive when sVersao is stored.
    EXPECT_EQ(ProfileFile(home / "cfg.ini").readString("Geral", "TempoRec"), "10");
    // An empty sVersao sends the program's own version.
    const auto queries = server.requestsFor("/adm/versao.asp");
    ASSERT_EQ(queries.size(), 1u);
    // An empty versao parameter must not be sent. The guid from the inputs must be sent.
    EXPECT_EQ(queries[0].find("versao=&"), std::string::npos) << queries[0];
    EXPECT_NE(queries[0].find("&guid=guid-9"), std::string::npos) << queries[0];
}

TEST_F(UpdateWindowTest, TransferReadoutsFollowTheLocale) {
    struct Case {
        QLocale locale;
        double value;
        const char* rate;
        const char* size;
    };
    // formatRate gives two decimals with no grouping. formatKilobytes gives two decimals with
    // grouping and at least four integer digits. So 12.345 becomes "0,012.35 KB" in US English and
    // 0.004 becomes "0.000,00 KB" in German.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 12.345, "12.35 KB/s", "0,012.35 KB"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), 1234567.891, "1234567,89 KB/s",
         "1.234.567,89 KB"},
        {QLocale(QLocale::German, QLocale::Germany), 0.004, "0,00 KB/s", "0.000,00 KB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatRate(c.value, c.locale), c.rate);
        EXPECT_EQ(formatKilobytes(c.value, c.locale), c.size);
    }
}

TEST_F(UpdateWindowTest, HistoryWindowShowsThePageAndEscapeCloses) {
    server.serve("/historico_atualizacoes.asp",
                 "<html><body><p>Versão 2012.01.15.3</p></body></html>");
    // Each pass builds a fresh history window. The page request must carry Produto and an empty
    // Versao. Escape must close the window whether the page or the "BSair" button has focus.
    for (const bool fromPage : {true, false}) {
        FrmHistoricoAtualizacoesSemBanco history({server.url(), "ZARVOVESMORATANDOREL", ""});
        bool shown = false;
        QObject::connect(&history, &FrmHistoricoAtualizacoesSemBanco::pageShown,
                         [&] { shown = true; });
        history.show();
        ASSERT_TRUE(waitFor([&] { return shown; }));
        EXPECT_EQ(history.windowTitle(), "Histórico de Atualizações");
        auto* page = history.findChild<QTextBrowser*>("webHistoricoAtualizacoes");
        ASSERT_NE(page, nullptr);
        // The page offers no context menu.
        EXPECT_EQ(page->contextMenuPolicy(), Qt::NoContextMenu);
        EXPECT_TRUE(page->toPlainText().contains("Versão 2012.01.15.3"));
        EXPECT_EQ(server.requestsFor("/historico_atualizacoes.asp").back(),
                  "/historico_atualizacoes.asp?Produto=ZARVOVESMORATANDOREL&Versao=");
        QWidget* target =
            fromPage ? static_cast<QWidget*>(page) : history.findChild<QPushButton*>("BSair");
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(history.isVisible()) << (fromPage ? "page" : "button");
    }
}

// Links of the server's page open in the browser only when they are http or https; local files,
// shares, desktop entries and scripts are ignored.
TEST_F(UpdateWindowTest, HistoryWindowOpensOnlyWebLinks) {
    server.serve("/historico_atualizacoes.asp", "<html><body><a href=detalhes.asp>x</a></body>");
    // The third field is "1" here. The link results do not depend on it.
    FrmHistoricoAtualizacoesSemBanco history({server.url(), "ZARVOVESMORATANDOREL", "1"});
    bool shown = false;
    QObject::connect(&history, &FrmHistoricoAtualizacoesSemBanco::pageShown, [&] { shown = true; });
    history.show();
    ASSERT_TRUE(waitFor([&] { return shown; }));
    auto* page = history.findChild<QTextBrowser*>("webHistoricoAtualizacoes");
    ASSERT_NE(page, nullptr);

    // A handler is registered for every scheme under test. Any link the window hands to
    // QDesktopServices then lands in `desktop` and opens nothing.
    const QStringList schemes = {"http", "https", "file", "smb", "javascript", "ftp", "mailto"};
    HistoryLinkCatcher desktop;
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    const QString links[] = {
        "detalhes.asp?v=2",  // relative to the page: http
        "https://atualizacoes.example/notas.html",
        "HTTP://atualizacoes.example/x",
        "file:///etc/passwd",
        "file:///usr/share/applications/xterm.desktop",
        "/usr/share/applications/xterm.desktop",  // relative: the server's http address
        "smb://servidor/share/setup.exe",
        "javascript:alert(1)",
        "ftp://atualizacoes.example/a.zip",
        "mailto:suporte@example.com",
    };
    // Emitting anchorClicked stands for a click on each link in turn.
    for (const QString& link : links) emit page->anchorClicked(QUrl(link));
    // URL handlers are process-wide, so they are removed before any later test runs.
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);

    const QString base = QString::fromStdString(server.url());
    // Only four links reach the desktop. Relative links resolve against the server's http address,
    // even a path that looks local. "HTTP" is accepted and compared in lower case.
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl(base + "/detalhes.asp?v=2"),
                                           QUrl("https://atualizacoes.example/notas.html"),
                                           QUrl("http://atualizacoes.example/x"),
                                           QUrl(base + "/usr/share/applications/xterm.desktop")}));
}

// The update windows under a language other than their built-in one.
class TranslatedUpdateWindowTest : public UpdateWindowTest {
  protected:
    void TearDown() override {
        // The window is destroyed before the active language is cleared, so later tests start with
        // the built-in texts.
        window.reset();
        lang::processLanguage().clear();
    }

    // Activates `lcid` from a language file built from `source`.
    void activate(const std::string& source, std::int32_t lcid) {
        const std::vector<std::uint8_t> bytes =
            lang::buildLanguageFile(lang::parseLcfSource(source));
        writeFile(home / "test.lcf", std::string(bytes.begin(), bytes.end()));
        // loadLanguage returns 1 when `lcid` was activated from the file.
        ASSERT_EQ(lang::loadLanguage(home / "test.lcf", lcid), 1);
    }
};

// With English active, both windows open in English, and the messages of a run are read from
// the translated labels when they are shown.
TEST_F(TranslatedUpdateWindowTest, EnglishWindowsAndEndStateMessages) {
    // The language file shipped in the build folder is loaded with lcid 1033.
    ASSERT_EQ(lang::loadLanguage(fs::path(ZVT_BIN_DIR) / "ZarvoVesmoraTandorel.lcf", 1033), 1);
    openWindow();
    EXPECT_EQ(window->windowTitle(), "Check for updates");
    EXPECT_EQ(child<QLabel>("lblTitulo")->text(), "Check for updates");
    auto* steps = child<QTreeWidget>("TreeView1");
    EXPECT_EQ(steps->topLevelItem(0)->text(0), "Establishing the connection");
    EXPECT_EQ(steps->topLevelItem(5)->text(0), "Finishing the update");
    EXPECT_EQ(child<QLabel>("lblRestante")->text(), "Remaining:");
    EXPECT_EQ(child<QPushButton>("ConnectButton")->text(), "Start");
    EXPECT_EQ(child<QPushButton>("BDetalhes")->text(), "History");
    EXPECT_EQ(child("SBFechar")->toolTip(), "Close");

    const struct {
        const char* what;
        std::function<void()> setUp;
        std::vector<QString> messages;
        // LStatus ends empty after "no updates" and after a failure, and reads "Done" after a
        // success.
        const char* status;  // LStatus at the end
    } cases[] = {
        {"NADA",
         [&] { server.serve("/adm/versao.asp", "NADA"); },
         {"There are no updates available"},
         ""},
        {"archive that does not unpack",
         [&] {
             server.serve("/adm/versao.asp", "a9.zip");
             server.serve(kDownloadPath + "a9.zip", "PK but not a zip archive");
         },
         {"The update could not be carried out\n\nError unpacking the update file"},
         ""},
        {"success",
         [&] {
             server.serve("/adm/versao.asp", kUpdateName);
             server.serve(kDownloadPath + kUpdateName,
                          zipBytes({{"ZarvoVesmoraTandorel", "new program"}}));
         },
         {"Update completed successfully.\n\nRestart the system for the updates to take effect."},
         "Done"},
    };
    for (const auto& c : cases) {
        messages.clear();
        c.setUp();
        openWindow();
        runToEnd();
        EXPECT_EQ(texts(), c.messages) << c.what;
        EXPECT_EQ(child<QLabel>("LStatus")->text(), c.status) << c.what;
    }

    // With no server address the history window makes no request and shows a notice on the page.
    FrmHistoricoAtualizacoesSemBanco history({"", "ZARVOVESMORATANDOREL", ""});
    bool shown = false;
    QObject::connect(&history, &FrmHistoricoAtualizacoesSemBanco::pageShown, [&] { shown = true; });
    history.show();
    ASSERT_TRUE(waitFor([&] { return shown; }));
    EXPECT_EQ(history.windowTitle(), "Update History");
    EXPECT_EQ(history.findChild<QPushButton*>("BSair")->text(), "Exit");
    EXPECT_EQ(history.findChild<QTextBrowser*>("webHistoricoAtualizacoes")->toPlainText(),
              "No update server is configured");
}

// A language file whose records for the window are faulty: the window opens all the same, with
// what was applied before the fault, and nothing is shown to the operator.
TEST_F(TranslatedUpdateWindowTest, AFaultyRecordIsNoErrorForTheWindow) {
    // Both 1046 and 1033 are declared. The tree record's name is malformed. The button caption
    // still translates, while the first tree row and the title keep their built-in text.
    activate(R"(
language 1046 1252
language 1033 1252
form TFrmAtualizacaoSemBanco
  record TreeView1-Items(x).y
    1033 "never"
  record ConnectButton-Caption
    1033 "Start"
)",
             1033);
    openWindow();
    EXPECT_EQ(child<QPushButton>("ConnectButton")->text(), "Start");  // applied first
    EXPECT_EQ(child<QTreeWidget>("TreeView1")->topLevelItem(0)->text(0), "Estabelecendo a conexão");
    EXPECT_EQ(window->windowTitle(), "Verificar atualizações");
    EXPECT_TRUE(messages.empty());
}

// A sound system with one source that never opens: the recorder window needs no sound here.
class SilentBackend : public CaptureBackend {
  public:
    // There is one device, and starting it always throws, so no capture ever runs.
    std::vector<CaptureDevice> listDevices() override { return {{"none", "No source"}}; }
    std::unique_ptr<CaptureStream> start(const CaptureDevice&, FrameRing&) override {
        throw CaptureError("no source");
    }
};

// The start-up check is pointed at the local server through ZVT_UPDATE_SERVER. The earlier value
// is saved in SetUp and written back in TearDown.
class StartupCheckTest : public RecorderWindowTest {
  protected:
    void SetUp() override {
        saved_ = qgetenv("ZVT_UPDATE_SERVER");
        qputenv("ZVT_UPDATE_SERVER", QByteArray::fromStdString(server.url()));
    }
    void TearDown() override {
        // `window` belongs to the base fixture and would outlive `server`, so it is destroyed
        // first while the server still stands.
        window.reset();
        qputenv("ZVT_UPDATE_SERVER", saved_);
    }

    // Answers the next question box with `button` from a timer, since the box runs its own
    // event loop; `asked` receives its text.
    void answerQuestion(QMessageBox::StandardButton button) {
        // The timer is parented to the window, so it goes with it. It polls every 20 ms until a
        // QMessageBox is the active modal widget, records its text, stops and clicks `button`.
        auto* timer = new QTimer(window.get());
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            asked = box->text();
            timer->stop();
            box->button(button)->click();
        });
        timer->start(20);
    }

    QString asked;
    HttpTestServer server;
    QByteArray saved_;
};

TEST_F(StartupCheckTest, AnUpdateIsOfferedAndYesInstallsIt) {
    // sGuid from the settings must appear as guid in the start-up query.
    writeSettings({{"System", "sGuid", "g-7"}});
    server.serve("/", "ok");
    server.serve("/adm/versao.asp", kUpdateName);
    server.serve(kDownloadPath + kUpdateName, zipBytes({{"leia.txt", "novo"}}));
    openWindow(std::make_unique<SilentBackend>());
    answerQuestion(QMessageBox::Yes);
    // The stored sVersao changes only after the update window installs, so waiting for it covers
    // the whole chain.
    ASSERT_TRUE(waitFor([&] {
        return ProfileFile(home / "cfg.ini").readString("System", "sVersao") == "2012.01.15.3";
    }));
    EXPECT_EQ(asked, "Há uma nova atualização disponível. Deseja atualizar agora?");
    EXPECT_EQ(readFile(home / "leia.txt"), "novo");
    const auto queries = server.requestsFor("/adm/versao.asp");
    ASSERT_EQ(queries.size(), 2u);  // the start-up check, then the update window's own query
    // Version empty, product and guid go as query parameters, in this order.
    EXPECT_EQ(queries[0], "/adm/versao.asp?versao=&produto=ZARVOVESMORATANDOREL&guid=g-7");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Atualização concluída com sucesso."));
}

// A long answer with lines of its own reaches the log as one short line: it cannot forge a log
// or journal entry ("<3>" starts an error line under systemd) nor fill the log.
TEST_F(StartupCheckTest, TheAnswerIsLoggedAsOneShortLine) {
    server.serve("/adm/versao.asp",
                 "a1.zip\r\n<3>recorder: falha forjada\r\n" + std::string(100000, 'x'));
    const fs::path logFile = home / "check.log";
    log::openFile(logFile);
    openWindow(std::make_unique<SilentBackend>());
    answerQuestion(QMessageBox::No);
    // The result is kept before the log closes, so the file is flushed and closed even when no
    // question came.
    const bool askedInTime = waitFor([&] { return !asked.isEmpty(); });
    log::closeFile();
    ASSERT_TRUE(askedInTime);
    const std::string logged = readFile(logFile);
    EXPECT_NE(logged.find("the server names an update: a1.zip...\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("forjada"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("xxx"), std::string::npos);
}

TEST_F(StartupCheckTest, NoQuestionWithoutAnUpdateAndNoHoldWithoutAnAnswer) {
    // The trailing CRLF still counts as "no update".
    server.serve("/adm/versao.asp", "nada\r\n");  // lower case, with the line break of ASP pages
    openWindow(std::make_unique<SilentBackend>());
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/adm/versao.asp").size() == 1; }));
    // The 200 ms wait gives a question box time to appear before its absence is checked.
    QTest::qWait(200);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    window.reset();

    // A server that never answers: the window is up and working while the request waits, and
    // goes without waiting for it.
    server.serve("/adm/versao.asp", {200, "", "text/html", Mode::NeverAnswer});
    openWindow(std::make_unique<SilentBackend>());
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/adm/versao.asp").size() == 2; }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(messages.empty());
}

// "Verificar Atualizações" in the settings panel opens the update window idle: nothing is
// asked of the server until the operator starts it.
TEST_F(StartupCheckTest, TheSettingsPanelsButtonOpensTheUpdateWindowIdle) {
    server.serve("/adm/versao.asp", "nada");
    openWindow(std::make_unique<SilentBackend>());
    // The start-up check's single query is the baseline the button must not add to.
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/adm/versao.asp").size() == 1; }));

    QString opened;
    bool idle = false;
    auto* timer = new QTimer(window.get());
    // The update window is modal, so the click blocks. This timer inspects it and closes it from
    // inside its event loop.
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        timer->stop();
        opened = modal->objectName();
        auto* start = modal->findChild<QPushButton*>(QStringLiteral("ConnectButton"));
        // Idle means "ConnectButton" exists and is enabled when the window opens.
        idle = start != nullptr && start->isEnabled();
        modal->close();
    });
    timer->start(20);
    child<QPushButton>("btnVerificarAtualizacoes")->click();  // returns when the window closes

    EXPECT_EQ(opened, "TFrmAtualizacaoSemBanco");
    EXPECT_TRUE(idle);
    // Opening the window sent no further query.
    EXPECT_EQ(server.requestsFor("/adm/versao.asp").size(), 1u);
}

}  // namespace
}  // namespace zvt::test

#include "update_window_test.moc"
