/*
 * Holds the pointer to the program's one application object and carries it from start to event
 * loop. The constructor registers the object, so it must exist before RunApplication() looks it
 * up; RunApplication() then sets up Qt, names the program and lets RunInitInstance() decide
 * whether the event loop starts.
 */
#include "platform/application.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

namespace kelvor::platform {
namespace {

Application* g_instance = nullptr;

}  // namespace

Application::Application() {
  Q_ASSERT_X(g_instance == nullptr, "Application", "a program has one application object");
  g_instance = this;
}

Application::~Application() {
  if (g_instance == this) g_instance = nullptr;
}

bool Application::InitInstance() {
  return true;
}

void Application::SetRegistryKey(const QString& key) {
  QCoreApplication::setOrganizationName(key);
}

Application* Application::Instance() {
  return g_instance;
}

bool Application::RunInitInstance() {
  if (m_initInstanceRan) return false;
  // Set before the call, so that InitInstance() is not entered again if it calls back here or
  // throws.
  m_initInstanceRan = true;
  return InitInstance();
}

QString AppName() {
  // Qt knows the path once its application object exists; before that the process's own link under
  // /proc gives it. Just the last extension is cut: "a.b.bin" becomes "a.b".
  const QString path = QCoreApplication::instance()
                           ? QCoreApplication::applicationFilePath()
                           : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return QFileInfo(path).completeBaseName();
}

int RunApplication(int& argc, char** argv) {
  std::unique_ptr<QApplication> owned;
  if (!QCoreApplication::instance()) owned = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(AppName());
  // Lets the desktop match the windows to kelvor.desktop (icon and name in docks and task bars).
  QGuiApplication::setDesktopFileName(AppName());

  Application* app = Application::Instance();
  if (app == nullptr) return 1;
  if (!app->RunInitInstance()) return 0;
  return QApplication::exec();
}

}  // namespace kelvor::platform
