#pragma once
// How the recorder's window puts a message in front of the operator. The window never opens a
// message box itself; it calls a MessagePresenter, so that tests (and later a headless front
// end) can receive the messages instead of blocking on a modal box.

#include <functional>

#include <QString>

class QWidget;

namespace zvt {

enum class MessageKind {
    Plain,     // a message with no icon (refusals such as "stop recording first")
    Warning,   // the exclamation box (start-up settings problems)
    Critical,  // the standard error box (an operation failed)
};

using MessagePresenter =
    std::function<void(MessageKind kind, const QString& caption, const QString& text)>;

// Modal QMessageBoxes over `parent`; the modal loop keeps timers and recording running.
MessagePresenter modalMessageBoxes(QWidget* parent);

}  // namespace zvt
