#pragma once
// The recorder's two ways into an update: the check at start-up, which asks the operator when
// the server names an update, and OpenUpdater, which opens the update window (idle, or with
// the update already started) and stores the version it installed in cfg.ini.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "recorder/messages.h"

class QWidget;

namespace zvt {

struct UpdaterInputs {
    std::filesystem::path programFolder;  // empty: programFolder()
    std::string sVersao;                  // [System] sVersao as read at start-up
    std::string sGuid;                    // [System] sGuid as read at start-up
    std::optional<std::string> server;    // unset: update::serverAddress(programFolder)
    MessagePresenter showMessage;         // the update window's messages; empty: message boxes
};

// OpenUpdater: opens the update window modally over `parent` and waits until it closes. It
// sends the installed version sVersao, or the program's own version when sVersao is empty.
// With startNow the update starts at once (as its "Iniciar" button does); otherwise it opens
// idle. After a successful update the new version is written to cfg.ini as [System] sVersao
// (nothing else changes). Returns that version, "" when nothing was installed. The settings
// panel's "Verificar Atualizações" calls it with startNow false.
std::string openUpdater(QWidget* parent, const UpdaterInputs& inputs, bool startNow);

struct UpdateCheckOptions {
    UpdaterInputs inputs;
    long timeoutMs = 5000;  // connect and whole request
    // Asks the question; true for Yes. Empty: a Yes/No question box over the window.
    std::function<bool(const QString& caption, const QString& text)> ask;
    // Runs when the operator says Yes. Empty: openUpdater(window, inputs, true).
    std::function<void()> openUpdate;
};

// CheckForUpdates: asks the update server, on a thread of its own, whether a newer version
// exists, and returns at once; the window is never held. When the answer names an update,
// the question "Há uma nova atualização disponível. Deseja atualizar agora?" (the caption of
// the window's hidden label lblHaNovaAtualizacaoDisponivelDesejaAtualizarAgora, created here
// when the window has none) is asked over `window`, and Yes opens the update window with the
// update started. Every failure is logged and otherwise silent. When `window` goes before the
// answer arrives, the request is cancelled (which takes libcurl well under a second) and the
// answer dropped.
void startUpdateCheck(QWidget* window, UpdateCheckOptions options);

}  // namespace zvt
