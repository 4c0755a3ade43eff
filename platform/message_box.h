// Modal message boxes, with a seam through which tests answer them without a person.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kelvor::platform {

// Answers, as command ids.
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class MessageIcon { None, Information, Exclamation, Question, Stop };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageBoxRequest {
  QWidget* owner = nullptr;  // window the box is modal to (the active window when null)
  QString text;
  QString caption;
  MessageIcon icon = MessageIcon::None;
  MessageButtons buttons = MessageButtons::Ok;
};

// Answers a request in place of the modal box: returns IDOK, IDCANCEL, IDYES or IDNO.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Installs a handler that answers every following box; an empty handler restores the real box.
// Returns the handler it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows the box modally (or hands it to the installed handler) and returns the answer. Closing
// the box without a button gives IDCANCEL, or IDOK for a box with only an OK button.
int ShowMessageBox(const MessageBoxRequest& request);

// A box captioned with the application's name.
int AppMessageBox(QWidget* owner, const QString& text, MessageIcon icon,
                  MessageButtons buttons = MessageButtons::Ok);

}  // namespace kelvor::platform
