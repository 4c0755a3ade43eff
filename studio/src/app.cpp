/*
 * Starts the program's window in the stored or locale language and rebuilds it when another
 * language is picked. The translator is changed before a window is built, because tr() texts are
 * looked up as the widgets are created. A switch stores the choice, closes the old window, then
 * builds and shows a new one.
 */
#include "app.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>

#include "studio_window.h"
#include "wmm_calculator.h"

namespace kelvor::studio {

QString DefaultDataDirectory() {
  const std::string dir = GetModuleDirectory();
  return dir.empty() ? QStringLiteral(".") : QString::fromStdString(dir);
}

bool InstallLanguage(QTranslator& translator, const QString& language) {
  QCoreApplication::removeTranslator(&translator);
  if (language == "en") return true;
  if (!translator.load(":/i18n/kelvor-studio_" + language + ".qm")) return false;
  QCoreApplication::installTranslator(&translator);
  return true;
}

QString StartLanguage() {
  const QString chosen = QSettings().value("language").toString();
  if (!chosen.isEmpty()) return chosen;
  return QLocale().language() == QLocale::Chinese ? QStringLiteral("zh_CN") : QStringLiteral("en");
}

StudioApp::StudioApp(std::shared_ptr<const geomag::Catalogue> catalogue)
    : m_catalogue(std::move(catalogue)) {
  InstallLanguage(m_translator, StartLanguage());
  MakeWindow();
}

StudioApp::~StudioApp() {
  delete m_window;
}

void StudioApp::MakeWindow() {
  m_window = new StudioWindow(m_catalogue);
  m_window->setAttribute(Qt::WA_DeleteOnClose);
  connect(m_window, &StudioWindow::languageChosen, this, &StudioApp::SwitchLanguage);
}

void StudioApp::SwitchLanguage(const QString& language) {
  QSettings().setValue("language", language);
  InstallLanguage(m_translator, language);
  // Kept apart because MakeWindow overwrites m_window. With WA_DeleteOnClose, close() defers the
  // deletion, so a window whose signal led here outlives this call.
  StudioWindow* old = m_window;
  old->close();  // saves the place, the geometry and the splitter
  MakeWindow();
  m_window->show();
}

}  // namespace kelvor::studio
