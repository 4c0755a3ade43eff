// Data exchange between a dialog's members and its controls, as text. Doubles go through
// ParseDouble and FormatDouble (platform/number_text.h).
#pragma once

#include <QString>

#include "platform/number_text.h"

class QWidget;

namespace kelvor::platform {

class Dialog;

// The prompt for a field that holds no number.
inline constexpr const char* kPromptParseReal = "请输入一个数字。";

// Thrown by DataExchange::Fail() and caught by Dialog::UpdateData(): abandons the exchange.
struct DataExchangeFailure {};

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate) noexcept
      : m_dialog(dialog), m_saveAndValidate(saveAndValidate) {}

  // true: controls to members (load and validate); false: members to controls.
  bool SaveAndValidate() const { return m_saveAndValidate; }
  Dialog& GetDialog() const { return m_dialog; }

  // The control with that id, remembered as the one a failure points at. A missing control
  // abandons the exchange.
  QWidget* PrepareControl(int id);

  // Puts the focus on the last prepared control with its whole text selected and abandons the
  // exchange. The caller has told the user why.
  [[noreturn]] void Fail();

 private:
  Dialog& m_dialog;
  bool m_saveAndValidate;
  QWidget* m_lastControl = nullptr;
};

// A double as text of an edit control. Loading a text that holds no number shows the prompt
// kPromptParseReal (application name as caption, exclamation icon) and fails on that control.
void DDX_Text(DataExchange& dataExchange, int id, double& value);
// A string as the text of a control, unchanged in both directions.
void DDX_Text(DataExchange& dataExchange, int id, QString& value);

}  // namespace kelvor::platform
