/*
 * Builds the tray icon's menu of five actions in three separator-divided groups and forwards each
 * action's trigger as its own signal. It turns a left click on the icon into toggleChosen and
 * enables record or stop according to the recording flag. notify shows balloon messages only where
 * the platform supports them.
 */
#include "recorder/recorder_tray.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "recorder/artwork.h"
#include "recorder/titles.h"

namespace zvt {

RecorderTray::RecorderTray(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this)) {
    // Only the record and stop actions are kept, because their enabled state follows the
    // recording.
    record_ = addItem("Gravar1", QStringLiteral("Gravar"), &RecorderTray::recordChosen);
    stop_ = addItem("Parar1", QStringLiteral("Parar"), &RecorderTray::stopChosen);
    menu_->addSeparator();
    addItem("Restaurar1", QStringLiteral("Restaurar"), &RecorderTray::restoreChosen);
    addItem("Ocultar1", QStringLiteral("Ocultar"), &RecorderTray::hideChosen);
    menu_->addSeparator();
    addItem("Fechar1", QStringLiteral("Fechar"), &RecorderTray::closeChosen);

    icon_->setIcon(artwork::programIcon());
    icon_->setToolTip(kProgramTitle);
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Only Trigger toggles the window; the right click opens the context menu and
                // other activations are ignored.
                if (why == QSystemTrayIcon::Trigger) emit toggleChosen();
            });
    // Starts idle: Gravar enabled, Parar disabled.
    setRecording(false);
}

RecorderTray::~RecorderTray() = default;

QAction* RecorderTray::addItem(const char* objectName, const QString& text,
                               void (RecorderTray::*chosen)()) {
    // The actions belong to this object (not the menu), so that they can be found by name from
    // the window that owns the tray.
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, chosen);
    menu_->addAction(action);
    return action;
}

void RecorderTray::show() {
    icon_->show();
}

void RecorderTray::notify(const QString& title, const QString& text, bool critical) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) return;
    icon_->showMessage(title, text,
                       critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information, 15000);
}

void RecorderTray::setRecording(bool recording) {
    record_->setEnabled(!recording);
    stop_->setEnabled(recording);
}

}  // namespace zvt
