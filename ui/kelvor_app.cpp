#include "kelvor_app.h"

#include <QString>

#include "kelvor_dlg.h"

bool CKelvorApp::InitInstance() {
  Application::InitInstance();
  // The registry key becomes the organisation name; the calculator stores no settings under it.
  SetRegistryKey(QStringLiteral("应用程序向导生成的本地应用程序"));

  CKelvorDlg dialog;
  SetMainWindow(&dialog);
  dialog.DoModal();
  SetMainWindow(nullptr);
  // The dialog has closed: end the program instead of entering an event loop.
  return false;
}
