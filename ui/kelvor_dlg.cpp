/*
 * Runs the main dialog: a press of the default button copies the fields into members, computes the
 * declination for the current local month, and copies the result and log back. DoDataExchange
 * lists the bindings between controls and members. The data directory override is shared by every
 * dialog, not held per instance.
 */
#include "kelvor_dlg.h"

#include <QColor>

#include <utility>

#include "about_dlg.h"
#include "platform/clock.h"
#include "platform/data_exchange.h"
#include "platform/resources.h"
#include "resource.h"
#include "resources.h"
#include "wmm_calculator.h"

using kelvor::platform::DDX_Text;

namespace {

// When unset, OnCalculate uses the module directory; it is looked up at each press, so an override
// also reaches a dialog already open.
std::optional<std::string> g_dataDirectory;

int RegisteredMainTemplate() {
  RegisterKelvorResources();
  return IDD_KELVOR_DIALOG;
}

}  // namespace

// Overrides nest if destroyed in reverse order: with A then B, B's end restores A, and A's end
// restores the unset state.
ScopedDataDirectoryOverride::ScopedDataDirectoryOverride(std::string directory)
    : m_previous(g_dataDirectory) {
  g_dataDirectory = std::move(directory);
}

ScopedDataDirectoryOverride::~ScopedDataDirectoryOverride() {
  g_dataDirectory = m_previous;
}

CKelvorDlg::CKelvorDlg(QWidget* parent)
    : Dialog(RegisteredMainTemplate(), parent), m_icon(kelvor::platform::LoadIcon(IDR_MAINFRAME)) {}

void CKelvorDlg::DoDataExchange(kelvor::platform::DataExchange& dataExchange) {
  Dialog::DoDataExchange(dataExchange);
  DDX_Text(dataExchange, IDC_LONGITUDE, m_longitude);
  DDX_Text(dataExchange, IDC_LATITUDE, m_latitude);
  DDX_Text(dataExchange, IDC_DECLINATION, m_declination);
  DDX_Text(dataExchange, IDC_MESSAGE, m_message);
}

bool CKelvorDlg::OnInitDialog() {
  Dialog::OnInitDialog();

  if (kelvor::platform::SystemMenu* menu = GetSystemMenu()) {
    const QString about = kelvor::platform::LoadString(IDS_ABOUTBOX);
    // Without the caption, neither separator nor item is added.
    if (!about.isEmpty()) {
      menu->AppendSeparator();
      menu->AppendItem(IDM_ABOUTBOX, about);
    }
  }

  SetIcon(m_icon, true);
  SetIcon(m_icon, false);
  return true;
}

bool CKelvorDlg::OnCommand(int id) {
  switch (id) {
    // The default button and Enter calculate; they never close the dialog.
    case kelvor::platform::IDOK:
      OnCalculate();
      return true;
    case IDC_ABOUT:
      OnAbout();
      return true;
    default:
      return Dialog::OnCommand(id);
  }
}

void CKelvorDlg::OnSysCommand(unsigned command, std::uintptr_t param) {
  // The low four bits are masked off because Windows reserves them in system commands: 0x0013
  // compares as 0x0010. IDM_ABOUTBOX must therefore have those bits clear to match.
  if ((command & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    Dialog::OnSysCommand(command, param);
  }
}

QBrush CKelvorDlg::OnCtlColor(kelvor::platform::ControlColor& dc, QWidget* control,
                              kelvor::platform::CtlColor kind) {
  const QBrush brush = Dialog::OnCtlColor(dc, control, kind);
  // Set after the base call, so the base handler cannot replace the red.
  if (ControlId(control) == IDC_MESSAGE) dc.SetTextColor(QColor(255, 0, 0));
  return brush;
}

void CKelvorDlg::OnCalculate() {
  // A field without a number has been reported by the exchange; the calculation goes on with
  // the values held.
  UpdateData(true);

  // Reads WMM.COF and EGM9615.BIN from the executable's directory, afresh for every press.
  CWMMCalculator calculator(g_dataDirectory ? *g_dataDirectory : GetModuleDirectory());
  const kelvor::platform::LocalYearMonth now = kelvor::platform::CurrentLocalYearMonth();
  m_declination = calculator.ComputeDeclination(now.year, now.month, m_longitude, m_latitude);
  // Read after the computation, so that anything it logged is shown.
  m_message = QString::fromStdString(calculator.m_log);

  UpdateData(false);
}

void CKelvorDlg::OnAbout() {
  CAboutDlg about;
  about.DoModal();
}
