/*
 * Moves values between dialog members and controls in the direction SaveAndValidate() gives. Each
 * DDX_Text() first calls PrepareControl(), which also records where Fail() will put the focus; a
 * failure leaves by exception, so the fields after it are not exchanged.
 */
#include "platform/data_exchange.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

namespace kelvor::platform {

QWidget* DataExchange::PrepareControl(int id) {
  QWidget* control = m_dialog.GetDlgItem(id);
  if (control == nullptr) {
    qWarning("kelvor: data exchange with missing control %d", id);
    throw DataExchangeFailure{};
  }
  m_lastControl = control;
  return control;
}

void DataExchange::Fail() {
  if (m_lastControl != nullptr) {
    m_lastControl->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(m_lastControl))
      edit->selectAll();
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(m_lastControl))
      edit->selectAll();
  }
  throw DataExchangeFailure{};
}

void DDX_Text(DataExchange& dataExchange, int id, double& value) {
  QWidget* control = dataExchange.PrepareControl(id);
  if (!dataExchange.SaveAndValidate()) {
    SetControlText(control, FormatDouble(value, 15));
    return;
  }
  const std::optional<double> parsed = ParseDouble(ControlText(control));
  if (!parsed) {
    // The message comes before Fail(), so that the focus and selection are set after the box has
    // closed.
    AppMessageBox(&dataExchange.GetDialog(), QString::fromUtf8(kPromptParseReal),
                  MessageIcon::Exclamation, MessageButtons::Ok);
    dataExchange.Fail();
  }
  // Reached only with a parsed number, so a rejected text leaves the member's old value in place.
  value = *parsed;
}

void DDX_Text(DataExchange& dataExchange, int id, QString& value) {
  QWidget* control = dataExchange.PrepareControl(id);
  if (dataExchange.SaveAndValidate())
    value = ControlText(control);
  else
    SetControlText(control, value);
}

}  // namespace kelvor::platform
