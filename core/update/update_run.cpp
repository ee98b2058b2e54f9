/*
 * Runs one update for the operator's window and also does the quiet start-up check. Run goes
 * through a connection test, the update query, the download, and then unpacking and copying. Each
 * stage returns false to stop the chain once it has set the end reason. All along, result_
 * collects the messages for the window, and step marks go to the optional observer callbacks. The
 * working folder is purged before every run and at the end of install. checkForUpdates only makes
 * the start-up query and classifies its answer.
 */
#include "core/update/update_run.h"

#include <system_error>

#include "core/platform/log.h"
#include "core/update/update_files.h"

namespace zvt::update {

namespace fs = std::filesystem;

namespace {

// The transfer observer is optional. Requests that leave it out (the query, the report and the
// start-up check) report no progress.
HttpOptions requestOptions(const RunConfig& config, TransferObserver observer = {}) {
    HttpOptions options;
    options.connectTimeoutMs = config.connectTimeoutMs;
    options.totalTimeoutMs = config.requestTimeoutMs;
    options.cancel = config.cancel;
    options.observer = std::move(observer);
    return options;
}

// cancel is an optional shared flag. When it is null, the run cannot be cancelled.
bool cancelled(const RunConfig& config) {
    return config.cancel != nullptr && config.cancel->load();
}

class Run {
  public:
    // Run keeps references to config and observer, so both must outlive it. runUpdate meets this
    // by using Run as a temporary inside the call.
    Run(const RunConfig& config, const RunObserver& observer)
        : config_(config), observer_(observer), work_(workingFolder(config.programFolder)) {}

    // Step marks 0–6 are sent in order as the stages pass. install is the last stage and always
    // sets an end.
    RunResult operator()() {
        // The purge runs first because copyUpdateTree copies every file in the working folder;
        // without it, files left from an earlier run would be installed too.
        purgeFolder(work_);
        if (observer_.resetSteps) observer_.resetSteps();
        mark(0);
        if (!connectionTest()) return std::move(result_);
        if (!query()) return std::move(result_);
        if (!downloadArchive()) return std::move(result_);
        install();
        return std::move(result_);
    }

  private:
    void mark(int step, bool failed = false) {
        if (observer_.markStep) observer_.markStep(step, failed);
    }
    void status(const char* label) {
        if (observer_.status) observer_.status(label);
    }
    // The second member, a detail text, stays empty here. downloadArchive fills that member with
    // the raw error text instead of label keys.
    void message(std::vector<std::string> labels) {
        result_.messages.push_back({std::move(labels), {}});
    }
    // Only a non-empty detail is logged, so a NoUpdate end writes nothing to the log.
    void end(RunEnd end, std::string detail = {}) {
        result_.end = end;
        result_.detail = std::move(detail);
        if (!result_.detail.empty()) log::warning("update: " + result_.detail);
    }
    // This is checked right after each network call returns, so a transfer stopped by cancelling
    // ends as Cancelled rather than as a failure.
    bool stopIfCancelled() {
        if (!cancelled(config_)) return false;
        end(RunEnd::Cancelled, "cancelled");
        return true;
    }

    bool connectionTest() {
        HttpResult test;
        // Without a server no request is made, and the run fails as if the connection test had
        // failed.
        if (config_.server.empty()) {
            test.error = "no update server is configured";
        } else {
            HttpOptions options = requestOptions(config_, observer_.transfer);
            options.keepBody = false;  // the content of the test is not read
            test = get(rootUrl(config_.server), options);
        }
        if (stopIfCancelled()) return false;
        if (!test.ok) {
            mark(0, true);
            message({"lblErroNaoPossivelEfetuarAtualizacao"});
            // The "no internet" message is added only when no connection was made.
            if (!test.connected) message({"lblNaoHaConexaoComInternet"});
            end(RunEnd::ConnectionFailed, "connection test: " + test.error);
            return false;
        }
        status("lblConectado");
        mark(1);
        return true;
    }

    bool query() {
        const HttpResult answer = get(updateQueryUrl(config_.server, config_.versao,
                                                     config_.produto, config_.alias, config_.guid),
                                      requestOptions(config_));
        if (stopIfCancelled()) return false;
        if (!answer.ok) {
            mark(1, true);
            message({"lblErroNaoPossivelEfetuarAtualizacao"});
            end(RunEnd::QueryFailed, "update query: " + answer.error);
            return false;
        }
        // The trimmed body becomes the file name for the download, the source of the new version
        // and the text in the log.
        result_.resposta = trimmed(pageBodyText(answer.body));
        switch (classifyQueryAnswer(result_.resposta)) {
            case QueryAnswer::NoUpdate:
                mark(1, true);
                if (observer_.resetSteps) observer_.resetSteps();
                message({"lblNaoHaAtualizacoesDisponiveis"});
                end(RunEnd::NoUpdate);
                return false;
            case QueryAnswer::ServerError:
                mark(1, true);
                message({"lblNaoPossivelBaixarArquivoAtualizacao"});
                end(RunEnd::ServerError, "the update server answered ERRO");
                return false;
            case QueryAnswer::FileName:
                break;
        }
        return true;
    }

    bool downloadArchive() {
        std::error_code ec;
        // The error is ignored here. A missing folder would show up as a failure when the download
        // writes the archive.
        fs::create_directories(work_, ec);
        mark(2);
        HttpOptions options = requestOptions(config_, observer_.transfer);
        options.totalTimeoutMs = 0;  // an update may be large: the low-speed guard watches it
        options.lowSpeedSeconds = config_.downloadLowSpeedSeconds;
        // The same cap applies to the archive and again to its unpacked files.
        options.maxBodyBytes = config_.maxUpdateBytes;
        const HttpResult got =
            download(downloadUrl(config_.server, config_.produto, result_.resposta),
                     work_ / kArchiveName, options);
        if (stopIfCancelled()) return false;
        if (!got.ok) {
            // The download error goes to the window as a detail text, with no label.
            result_.messages.push_back({{}, got.error});
            end(RunEnd::DownloadFailed,
                "download of \"" + answerForLog(result_.resposta) + "\": " + got.error);
            return false;
        }
        return true;
    }

    void install() {
        // This is set whatever the outcome of the install.
        result_.closeWindow = true;
        mark(3);
        status("lblDescompactando");
        const UnpackResult unpacked =
            unpackUpdate(work_ / kArchiveName, work_, config_.maxUpdateBytes);
        if (!unpacked.ok) {
            mark(3, true);
            message({"lblNaoPossivelEfetuarAtualizacao", "lblErroDescompactarArquivoAtualizacao"});
            end(RunEnd::UnpackFailed, "unpacking: " + unpacked.error);
        } else if (cancelled(config_)) {
            // The window was closed before any program file was touched: nothing is installed.
            end(RunEnd::Cancelled, "cancelled before the files were copied");
        } else {
            mark(4);
            const CopyResult copy = copyUpdateTree(work_, config_.programFolder);
            if (copy.outcome != CopyResult::Outcome::Ok) {
                // A backup that cannot be made adds the "cancelled" message before the general
                // one.
                if (copy.outcome == CopyResult::Outcome::CannotMoveAside)
                    message({"lblAtualizacaoCancelada"});
                mark(4, true);
                message({"lblNaoPossivelEfetuarAtualizacao"});
                end(RunEnd::CopyFailed, "copying: " + copy.error);
            } else {
                mark(5);
                // The report is sent only after a successful copy, and its failure does not change
                // Success.
                report();
                mark(6);
                status("lblConcluido");
                result_.novaVersao = newVersionFromFileName(result_.resposta);
                message({"lblAtualizacaoConcluidaSucesso",
                         "lblReinicieSistemaParaAtualizacoesTenhamEfeito"});
                end(RunEnd::Success);
                log::info("update: installed \"" + answerForLog(result_.resposta) + "\", " +
                          std::to_string(copy.copied) + " files, version " + result_.novaVersao);
            }
        }
        // The purge runs after every outcome, including a cancel or a failure, because the copy
        // has already rolled back the program files.
        purgeFolder(work_);
    }

    // The server counts the updated clients; its answer is not read and a failure changes
    // nothing.
    void report() {
        const HttpResult sent =
            get(reportUrl(config_.server, config_.versao, config_.produto, config_.guid),
                requestOptions(config_));
        if (!sent.ok) log::warning("update: the report did not reach the server: " + sent.error);
    }

    const RunConfig& config_;
    const RunObserver& observer_;
    fs::path work_;
    RunResult result_;
};

}  // namespace

RunResult runUpdate(const RunConfig& config, const RunObserver& observer) {
    return Run(config, observer)();
}

// Unlike runUpdate, this makes no connection test, sends no steps and does not purge. body keeps
// the raw text, while answer is classified on the trimmed text.
StartupCheck checkForUpdates(const RunConfig& config) {
    StartupCheck check;
    if (config.server.empty()) {
        check.failed = true;
        check.error = "no update server is configured";
        return check;
    }
    const HttpResult answer =
        get(startupQueryUrl(config.server, config.versao, config.guid), requestOptions(config));
    if (!answer.ok) {
        check.failed = true;
        check.error = answer.error;
        return check;
    }
    check.body = answer.body;
    check.answer = classifyStartupAnswer(answer.body);
    return check;
}

}  // namespace zvt::update
