/*
 * Answers message box requests through an installed handler or a modal QMessageBox.
 * AppMessageBox() builds a request and passes it to ShowMessageBox(), which consults the one
 * handler shared by the whole process and otherwise calls RunRealBox(). There the request is
 * mapped to Qt's icons and buttons, and the clicked button back to a command id.
 */
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

#include "platform/application.h"
#include "platform/dialog_template.h"

namespace kelvor::platform {
namespace {

// Returns a reference so that SetMessageBoxHandler() can swap the stored handler in place; it
// starts out empty.
MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::Stop:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

int RunRealBox(const MessageBoxRequest& request) {
  // The owner may be a control inside a window; window() finds its top-level window.
  QWidget* owner = request.owner ? request.owner->window() : QApplication::activeWindow();
  QMessageBox box(ToQt(request.icon), request.caption, request.text, QMessageBox::NoButton, owner);
  switch (request.buttons) {
    case MessageButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case MessageButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case MessageButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
  }
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    // Cancel has no case of its own and becomes IDCANCEL here, as the buttons are then OkCancel.
    default:
      return request.buttons == MessageButtons::Ok ? IDOK : IDCANCEL;
  }
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // The old handler is moved out to the caller, who can install it again later.
  return std::exchange(Handler(), std::move(handler));
}

int ShowMessageBox(const MessageBoxRequest& request) {
  // An empty std::function tests false, which selects the real box.
  if (const MessageBoxHandler& handler = Handler()) return handler(request);
  return RunRealBox(request);
}

int AppMessageBox(QWidget* owner, const QString& text, MessageIcon icon, MessageButtons buttons) {
  return ShowMessageBox({owner, text, AppName(), icon, buttons});
}

}  // namespace kelvor::platform
