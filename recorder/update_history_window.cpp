/*
 * Shows the update server's history page for one product and version in a modal dialog. The
 * address is built once in the constructor. The first showEvent calls load, which fetches the page
 * on job_'s worker thread and posts the result back to the UI thread. There the page is set as
 * HTML, or the error as plain text, and pageShown is emitted. Link clicks go through openLink
 * instead of the browser widget's own navigation.
 */
#include "recorder/update_history_window.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/platform/log.h"
#include "core/settings/profile_file.h"
#include "core/update/http_client.h"
#include "core/update/update_protocol.h"
#include "translation/form_translator.h"

namespace zvt {

namespace {

// Only web pages go to the system browser. The page comes from the network: a link to a local
// file, a network share or a desktop entry could open or run something on the recorder's
// machine, so any other link is logged and ignored.
void openLink(const QUrl& link) {
    // The scheme is compared in lower case, and an invalid link is never opened, whatever its
    // scheme.
    const QString scheme = link.scheme().toLower();
    if (link.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        QDesktopServices::openUrl(link);
        return;
    }
    // The address is cut to 200 characters so that one link cannot flood the log.
    log::warning("update history: a link that is not http or https is not opened: " +
                 link.toString(QUrl::FullyEncoded).left(200).toStdString());
}

}  // namespace

FrmHistoricoAtualizacoesSemBanco::FrmHistoricoAtualizacoesSemBanco(UpdateHistoryOptions options,
                                                                   QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("TFrmHistoricoAtualizacoesSemBanco"));
    setWindowTitle(QStringLiteral("Histórico de Atualizações"));
    setModal(true);
    resize(684, 462);
    // Left empty when no server is given; load then shows the noServer_ caption instead of
    // fetching anything.
    if (!options_.server.empty())
        url_ = QUrl(QString::fromStdString(
            update::historyUrl(options_.server, options_.produto, options_.versao)));

    page_ = new QTextBrowser(this);
    page_->setObjectName(QStringLiteral("webHistoricoAtualizacoes"));
    page_->setContextMenuPolicy(Qt::NoContextMenu);
    // The widget never follows links itself: every click arrives at anchorClicked and is judged by
    // openLink.
    page_->setOpenLinks(false);
    page_->installEventFilter(this);
    connect(page_, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& link) { openLink(url_.resolved(link)); });

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PanelBotoes"));
    bottom->setFixedHeight(35);
    auto* leave = new QPushButton(QStringLiteral("Sair"), bottom);
    leave->setObjectName(QStringLiteral("BSair"));
    leave->setAutoDefault(false);
    connect(leave, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(6, 4, 6, 4);
    buttons->addStretch();
    buttons->addWidget(leave);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(page_, 1);
    layout->addWidget(bottom);

    // A hidden panel: its label is never displayed, and noServer_ is read only for its text.
    auto* hidden = new QWidget(this);
    hidden->setObjectName(QStringLiteral("PanelIdioma"));
    hidden->hide();
    noServer_ = new QLabel(QStringLiteral("Nenhum servidor de atualizações configurado"), hidden);
    noServer_->setObjectName(QStringLiteral("lblNenhumServidorAtualizacoes"));

    // Runs last, after every named child exists, so that each child can be matched.
    translation::translateNewForm(*this);
}

FrmHistoricoAtualizacoesSemBanco::~FrmHistoricoAtualizacoesSemBanco() = default;

void FrmHistoricoAtualizacoesSemBanco::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // loaded_ keeps a later showing, after the window was hidden, from fetching again.
    if (!loaded_) {
        loaded_ = true;
        load();
    }
}

// Escape closes the window from the page as well as from anywhere else in it.
bool FrmHistoricoAtualizacoesSemBanco::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void FrmHistoricoAtualizacoesSemBanco::load() {
    if (url_.isEmpty()) {
        page_->setPlainText(noServer_->text());
        emit pageShown();
        return;
    }
    const std::string address = url_.toString(QUrl::FullyEncoded).toStdString();
    update::HttpOptions http;
    http.totalTimeoutMs = options_.timeoutMs;
    // The job's cancel flag goes with the request, so the job can stop a fetch that is still in
    // progress.
    http.cancel = job_.cancelFlag();
    // Runs on the worker thread and touches no widget; only the queued part below does.
    job_.start([this, address, http] {
        const update::HttpResult page = update::get(address, http);
        if (!page.ok) log::warning("update history: " + page.error);
        // Posted with the window as context, so setHtml and pageShown happen on the UI thread.
        QMetaObject::invokeMethod(
            this,
            [this, page] {
                if (page.ok) {
                    // Older server pages are Windows-1252.
                    const std::string text =
                        isValidUtf8(page.body) ? page.body : cp1252ToUtf8(page.body);
                    page_->setHtml(QString::fromStdString(text));
                } else {
                    page_->setPlainText(QString::fromStdString(page.error));
                }
                emit pageShown();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zvt
