#pragma once
// The recorder's notification-area icon and its menu: "Gravar", "Parar", "Restaurar",
// "Ocultar", "Fechar". It only reports what the operator chose; the window decides what
// happens. The record and stop items follow the recording state given to setRecording().

#include <memory>

#include <QObject>

class QAction;
class QString;
class QMenu;
class QSystemTrayIcon;

namespace zvt {

class RecorderTray : public QObject {
    Q_OBJECT

  public:
    explicit RecorderTray(QObject* parent = nullptr);
    ~RecorderTray() override;

    // Puts the icon in the notification area (where one exists now or appears later).
    void show();
    // "Gravar" is offered while idle, "Parar" while recording.
    void setRecording(bool recording);
    // A balloon message from the icon, where the notification area shows them.
    void notify(const QString& title, const QString& text, bool critical);

    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* icon() const { return icon_; }

  signals:
    void recordChosen();
    void stopChosen();
    void restoreChosen();
    void hideChosen();
    void closeChosen();
    // A left click on the icon: show the window when hidden, hide it when shown.
    void toggleChosen();

  private:
    QAction* addItem(const char* objectName, const QString& text, void (RecorderTray::*chosen)());

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QAction* record_ = nullptr;
    QAction* stop_ = nullptr;
};

}  // namespace zvt
