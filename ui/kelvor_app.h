// The application object of the desktop calculator: runs the main dialog modally and ends the
// program when it closes.
#pragma once

#include "platform/application.h"

class CKelvorApp : public kelvor::platform::Application {
 public:
  CKelvorApp() = default;

  // Sets the organisation name, runs CKelvorDlg as the main window and returns false.
  bool InitInstance() override;
};
