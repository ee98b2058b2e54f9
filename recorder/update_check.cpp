/*
 * Runs the start-up update check off the UI thread and asks the operator on the UI thread when an
 * update is named; it also opens the update window modally and stores any installed version in
 * cfg.ini. startUpdateCheck builds the request and hands it to an UpdateCheckReceiver, a child of
 * the window. The receiver's thread asks the server and posts the answer back through a
 * CheckChannel shared with it, and the receiver deletes itself once it has handled the answer.
 * Destroying the window destroys the receiver, which cancels the request and waits for the thread.
 */
#include "recorder/update_check.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "core/platform/log.h"
#include "core/platform/paths.h"
#include "core/settings/profile_file.h"
#include "core/update/update_run.h"
#include "core/version/version_info.h"
#include "recorder/update_window.h"

namespace zvt {

namespace {

const char* const kQuestionLabel = "lblHaNovaAtualizacaoDisponivelDesejaAtualizarAgora";

// Between the check's thread and the window: the thread posts its answer to `receiver` only
// while the receiver exists; the receiver's end cancels the request and waits for the thread.
struct CheckChannel {
    // Guards receiver: the thread reads it and posts under the same lock the destructor holds
    // while clearing it, so no post is made to a receiver being destroyed.
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<bool> cancel{false};
};

class UpdateCheckReceiver : public QObject {
  public:
    UpdateCheckReceiver(QWidget* window, std::shared_ptr<CheckChannel> channel,
                        UpdateCheckOptions options)
        : QObject(window),
          window_(window),
          channel_(std::move(channel)),
          options_(std::move(options)) {
        setObjectName(QStringLiteral("UpdateCheck"));
        std::lock_guard lock(channel_->mutex);
        channel_->receiver = this;
    }
    // The request ends at once when its window goes: a transfer still running while the
    // program ends would race the libraries' own clean-up at exit.
    ~UpdateCheckReceiver() override {
        // Set before taking the lock, so a transfer in progress sees it through config.cancel and
        // stops early instead of running the whole request.
        channel_->cancel = true;
        {
            std::lock_guard lock(channel_->mutex);
            channel_->receiver = nullptr;
        }
        // Once receiver is cleared the thread can only finish without posting, so the join waits
        // at most for the cancelled request to end.
        if (thread_.joinable()) thread_.join();
    }

    void run(update::RunConfig config) {
        // The lambda holds its own share of the channel, so the flag that config.cancel points at
        // lives as long as the thread, whichever of the two ends first.
        thread_ = std::thread([channel = channel_, config] {
            const update::StartupCheck check = update::checkForUpdates(config);
            std::lock_guard lock(channel->mutex);
            if (channel->receiver == nullptr) return;
            auto* receiver = static_cast<UpdateCheckReceiver*>(channel->receiver);
            // Queued with the receiver as context, so answer runs on the UI thread; Qt discards a
            // queued call whose context object has already been deleted.
            QMetaObject::invokeMethod(
                receiver, [receiver, check] { receiver->answer(check); }, Qt::QueuedConnection);
        });
    }

    void answer(const update::StartupCheck& check) {
        // Scheduled first, so every way out of answer, whether a return or an exception, ends the
        // receiver.
        deleteLater();
        if (check.failed) {
            log::info("update check: no answer: " + check.error);
            return;
        }
        switch (check.answer) {
            case update::StartupAnswer::NoUpdate:
            case update::StartupAnswer::Nothing:
                log::info("update check: no update");
                return;
            case update::StartupAnswer::ServerError:
                log::warning("update check: the server answered ERRO");
                return;
            case update::StartupAnswer::Update:
                break;
        }
        log::info("update check: the server names an update: " + update::answerForLog(check.body));
        try {
            // The label made by startUpdateCheck, or one the window already had, so the question
            // is asked in whatever caption it carries.
            const auto* label = window_->findChild<QLabel*>(QString::fromLatin1(kQuestionLabel));
            const QString text = label->text();
            const QString caption = window_->windowTitle();
            const bool yes =
                options_.ask
                    ? options_.ask(caption, text)
                    : QMessageBox::question(window_, caption, text,
                                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
            if (!yes) return;
            if (options_.openUpdate) {
                options_.openUpdate();
            } else {
                openUpdater(window_, options_.inputs, true);
            }
        } catch (const std::exception& e) {
            log::error(std::string("update check: ") + e.what());
        }
    }

  private:
    QWidget* window_;
    std::shared_ptr<CheckChannel> channel_;
    UpdateCheckOptions options_;
    std::thread thread_;
};

}  // namespace

std::string openUpdater(QWidget* parent, const UpdaterInputs& inputs, bool startNow) {
    const std::filesystem::path folder =
        inputs.programFolder.empty() ? programFolder() : inputs.programFolder;
    UpdateWindowOptions options;
    options.programFolder = folder;
    options.server = inputs.server;
    options.guid = inputs.sGuid;
    options.versao = inputs.sVersao.empty() ? programVersion() : inputs.sVersao;
    options.showMessage = inputs.showMessage;
    FrmAtualizacaoSemBanco window(std::move(options), parent);
    // Started before exec, so the run is already under way when the window first appears.
    if (startNow) window.start();
    window.exec();

    // Read after the window has closed; empty means nothing was installed, and cfg.ini is left
    // untouched.
    const std::string installed = window.novaVersao();
    if (!installed.empty()) {
        try {
            ProfileFile cfg(folder / "cfg.ini");
            cfg.writeString("System", "sVersao", installed);
            cfg.save();
            log::info("update: version " + installed + " written to cfg.ini");
        } catch (const std::exception& e) {
            // A failed write is only logged; the version is still returned.
            log::error(std::string("update: the new version cannot be stored: ") + e.what());
        }
    }
    return installed;
}

void startUpdateCheck(QWidget* window, UpdateCheckOptions options) {
    // The question's text lives in a hidden label so that a language file can translate it; a
    // label is made only when the window has none.
    if (window->findChild<QLabel*>(QString::fromLatin1(kQuestionLabel)) == nullptr) {
        auto* question = new QLabel(
            QStringLiteral("Há uma nova atualização disponível. Deseja atualizar agora?"), window);
        question->setObjectName(QString::fromLatin1(kQuestionLabel));
        question->hide();
    }
    const std::filesystem::path folder =
        options.inputs.programFolder.empty() ? programFolder() : options.inputs.programFolder;
    update::RunConfig config;
    config.server = options.inputs.server ? *options.inputs.server : update::serverAddress(folder);
    config.programFolder = folder;
    config.versao = options.inputs.sVersao;  // sent as read, empty included
    config.guid = options.inputs.sGuid;
    config.connectTimeoutMs = options.timeoutMs;
    config.requestTimeoutMs = options.timeoutMs;
    // With no server, no thread starts and no receiver is made.
    if (config.server.empty()) {
        log::info("update check: no update server is configured");
        return;
    }

    auto channel = std::make_shared<CheckChannel>();
    // The request reads the channel's flag, which the receiver's destructor sets.
    config.cancel = &channel->cancel;
    auto* receiver = new UpdateCheckReceiver(window, channel, std::move(options));
    receiver->run(std::move(config));
}

}  // namespace zvt
