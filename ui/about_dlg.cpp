/*
 * Builds the about box from its resource template and draws the legal notice and contact line in
 * blue.
 */
#include "about_dlg.h"

#include <QColor>

#include "resource.h"
#include "resources.h"

namespace {

// Called while the base-class argument is evaluated, so registration precedes Dialog's use of the
// template id.
int RegisteredAboutTemplate() {
  RegisterKelvorResources();
  return IDD_ABOUTBOX;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(RegisteredAboutTemplate(), parent) {}

QBrush CAboutDlg::OnCtlColor(kelvor::platform::ControlColor& dc, QWidget* control,
                             kelvor::platform::CtlColor kind) {
  const QBrush brush = Dialog::OnCtlColor(dc, control, kind);
  const int id = ControlId(control);
  if (id == IDC_LEGAL_NOTICE || id == IDC_CONTACT) dc.SetTextColor(QColor(0, 0, 255));
  return brush;
}
