// Entry point of the desktop calculator.
#include "kelvor_app.h"

// The one application object; RunApplication() runs its InitInstance().
CKelvorApp theApp;

int main(int argc, char** argv) {
  return kelvor::platform::RunApplication(argc, argv);
}
