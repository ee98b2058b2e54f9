#pragma once
// The recorder's notification-area icon and its menu: "Gravar", "Parar", "Restaurar",
// "Ocultar", "Fechar". It only reports what the operator chose; the window decides what
// happens. The record and stop items follow the recording state given to setRecording(), and
// so does the icon: while recording, TimerIcone shows the eight animation frames in turn, one
// every 300 ms; when a recording ends the idle icon (frame 5) stays. Every icon change is
// reported, so that the window's own (taskbar) icon can follow.

#include <array>
#include <memory>

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QAction;
class QString;
class QMenu;

namespace zvt {

class RecorderTray : public QObject {
    Q_OBJECT

  public:
    static constexpr int kAnimationIntervalMs = 300;

    explicit RecorderTray(QObject* parent = nullptr);
    ~RecorderTray() override;

    // Puts the icon in the notification area (where one exists now or appears later).
    void show();
    // "Gravar" is offered while idle, "Parar" while recording; the animation runs while
    // recording and the idle icon follows its end.
    void setRecording(bool recording);

    // A balloon message from the icon (an alarm, a notice). False where it cannot be shown (no
    // notification area, or one without messages): the caller then shows it another way.
    bool showMessage(const QString& title, const QString& text, bool warning = false,
                     int durationMs = 10000);

    // One tick of the animation: the next frame (after 8 comes 1) on the tray and the taskbar.
    void animate();
    // The frame shown: 1 .. 8, or 0 while the program icon is still shown (no recording yet).
    int frame() const { return frame_; }
    QIcon currentIcon() const { return icon_->icon(); }
    const QIcon& frameIcon(int frame) const;

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_; }
    const QTimer& animationTimer() const { return animation_; }

  signals:
    void recordChosen();
    void stopChosen();
    void restoreChosen();
    void hideChosen();
    void closeChosen();
    // A left click on the icon: show the window when hidden, hide it when shown.
    void toggleChosen();
    // The icon has changed (animation frame, idle icon).
    void iconChanged(const QIcon& icon);

  private:
    QAction* addItem(const char* objectName, const QString& text, const QIcon& picture,
                     void (RecorderTray::*chosen)());
    void showIcon(const QIcon& icon);

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QAction* record_ = nullptr;
    QAction* stop_ = nullptr;
    QTimer animation_{this};  // TimerIcone
    std::array<QIcon, 8> frames_;
    int frame_ = 0;  // the animation counter: 0 at start, then 1 .. 8
    bool recording_ = false;
};

}  // namespace zvt
