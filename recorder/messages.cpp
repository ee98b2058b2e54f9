/*
 * Builds the default MessagePresenter. It maps each message kind to a QMessageBox icon and runs a
 * modal box with a single OK button.
 */
#include "recorder/messages.h"

#include <QMessageBox>
#include <QPointer>

namespace zvt {

MessagePresenter modalMessageBoxes(QWidget* parent) {
    // QPointer turns null if the parent is destroyed before a message arrives, so the box then
    // opens with no owner.
    QPointer<QWidget> owner(parent);
    return [owner](MessageKind kind, const QString& caption, const QString& text) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        switch (kind) {
            case MessageKind::Plain:
                icon = QMessageBox::NoIcon;
                break;
            case MessageKind::Warning:
                icon = QMessageBox::Warning;
                break;
            case MessageKind::Critical:
                icon = QMessageBox::Critical;
                break;
        }
        QMessageBox box(icon, caption, text, QMessageBox::Ok, owner.data());
        box.exec();
    };
}

}  // namespace zvt
