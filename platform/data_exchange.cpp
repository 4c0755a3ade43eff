#include "platform/data_exchange.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <locale.h>
#include <clocale>
#include <cstdio>
#include <string>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

namespace kelvor::platform {
namespace {

// Switches this thread to the "C" locale for the number conversions (Qt sets the process locale
// from the environment, where the decimal point may be a comma).
class CNumericLocale {
 public:
  CNumericLocale() : m_previous(uselocale(Locale())) {}
  ~CNumericLocale() { uselocale(m_previous); }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  static locale_t Locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t m_previous;
};

}  // namespace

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
    AppMessageBox(&dataExchange.GetDialog(), QString::fromUtf8(kPromptParseReal),
                  MessageIcon::Exclamation, MessageButtons::Ok);
    dataExchange.Fail();
  }
  value = *parsed;
}

void DDX_Text(DataExchange& dataExchange, int id, QString& value) {
  QWidget* control = dataExchange.PrepareControl(id);
  if (dataExchange.SaveAndValidate())
    value = ControlText(control);
  else
    SetControlText(control, value);
}

std::optional<double> ParseDouble(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  const CNumericLocale c;
  double value = 0;
  if (std::sscanf(bytes.constData(), "%lf", &value) != 1) return std::nullopt;
  return value;
}

QString FormatDouble(double value, int precision) {
  const CNumericLocale c;
  const int length = std::snprintf(nullptr, 0, "%.*g", precision, value);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*g", precision, value);
  out.resize(static_cast<std::size_t>(length));
  return QString::fromLatin1(out.data(), length);
}

}  // namespace kelvor::platform
