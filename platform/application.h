// The application object: one per program, constructed before main(). RunApplication() creates
// the Qt application, calls the object's InitInstance() once and, when that returns true, runs the
// event loop; a dialog program runs its main dialog modally inside InitInstance() and returns
// false, so the program ends when that dialog closes.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace kelvor::platform {

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs once, with the Qt application in place. true: go on into the event loop.
  virtual bool InitInstance();

  // The program's registry key has become the organisation name; the program stores nothing
  // under it.
  void SetRegistryKey(const QString& key);

  // The main window: owner of dialogs constructed without a parent.
  QWidget* MainWindow() const { return m_mainWindow; }
  void SetMainWindow(QWidget* window) { m_mainWindow = window; }

  // The application object of the program, or nullptr before one is constructed.
  static Application* Instance();

  // Calls InitInstance() unless it has already run; used by RunApplication().
  bool RunInitInstance();

 private:
  QPointer<QWidget> m_mainWindow;
  bool m_initInstanceRan = false;
};

// The program's entry: creates the Qt application (or uses the one that exists), names it after
// the executable and runs the application object. Returns the exit code.
int RunApplication(int& argc, char** argv);

// The application's name: the executable's file name without its extension. It captions the
// layer's message boxes.
QString AppName();

}  // namespace kelvor::platform
