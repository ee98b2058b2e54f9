#include "recorder/recorder_tray.h"

#include <QAction>
#include <QMenu>

#include "core/platform/log.h"
#include "recorder/artwork.h"
#include "recorder/titles.h"

namespace zvt {

RecorderTray::RecorderTray(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this)) {
    for (int i = 0; i < artwork::kIconFrames; ++i)
        frames_[std::size_t(i)] = artwork::iconFrame(i + 1);

    record_ = addItem("Gravar1", QStringLiteral("Gravar"), artwork::menuPicture(3),
                      &RecorderTray::recordChosen);
    stop_ = addItem("Parar1", QStringLiteral("Parar"), artwork::menuPicture(4),
                    &RecorderTray::stopChosen);
    menu_->addSeparator();
    addItem("Restaurar1", QStringLiteral("Restaurar"), artwork::menuPicture(2),
            &RecorderTray::restoreChosen);
    addItem("Ocultar1", QStringLiteral("Ocultar"), artwork::menuPicture(1),
            &RecorderTray::hideChosen);
    menu_->addSeparator();
    addItem("Fechar1", QStringLiteral("Fechar"), artwork::menuPicture(0),
            &RecorderTray::closeChosen);

    icon_->setIcon(artwork::programIcon());
    icon_->setToolTip(kProgramTitle);
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger) emit toggleChosen();
            });

    animation_.setObjectName(QStringLiteral("TimerIcone"));
    animation_.setInterval(kAnimationIntervalMs);
    connect(&animation_, &QTimer::timeout, this, &RecorderTray::animate);
    record_->setEnabled(true);
    stop_->setEnabled(false);
}

RecorderTray::~RecorderTray() = default;

QAction* RecorderTray::addItem(const char* objectName, const QString& text, const QIcon& picture,
                               void (RecorderTray::*chosen)()) {
    // The actions belong to this object (not the menu), so that they can be found by name from
    // the window that owns the tray.
    auto* action = new QAction(picture, text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, chosen);
    menu_->addAction(action);
    return action;
}

void RecorderTray::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        log::info("no notification area yet: the tray icon appears when one does");
    }
    icon_->show();
}

void RecorderTray::setRecording(bool recording) {
    record_->setEnabled(!recording);
    stop_->setEnabled(recording);
    if (recording == recording_) return;
    recording_ = recording;
    if (recording) {
        animation_.start();
        return;
    }
    animation_.stop();
    frame_ = artwork::kIdleIconFrame;
    showIcon(frameIcon(frame_));
}

void RecorderTray::animate() {
    frame_ = frame_ % artwork::kIconFrames + 1;
    showIcon(frameIcon(frame_));
}

const QIcon& RecorderTray::frameIcon(int frame) const {
    return frames_[static_cast<std::size_t>((frame - 1 + artwork::kIconFrames) %
                                            artwork::kIconFrames)];
}

void RecorderTray::showIcon(const QIcon& icon) {
    icon_->setIcon(icon);
    emit iconChanged(icon);
}

bool RecorderTray::showMessage(const QString& title, const QString& text, bool warning,
                               int durationMs) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages() ||
        !icon_->isVisible()) {
        return false;
    }
    icon_->showMessage(
        title, text, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, durationMs);
    return true;
}

}  // namespace zvt
