// kelvor-studio as a program: the data directory, the language and the window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <memory>

#include "kelvor/catalogue.h"

namespace kelvor::studio {

class StudioWindow;

// The data directory the programs use: beside the executable (as kelvor-cli finds it).
QString DefaultDataDirectory();

// Installs the translation of `language` ("en": none, "zh_CN") from the program's built-in
// translations; false when there is none.
bool InstallLanguage(QTranslator& translator, const QString& language);

// The language to start in: the one chosen in the menu before, else the system locale's.
QString StartLanguage();

// Owns the window; a language chosen in the menu makes the window anew in it (every text
// translated), with the place, size and panes it had.
class StudioApp : public QObject {
  Q_OBJECT

 public:
  explicit StudioApp(std::shared_ptr<const geomag::Catalogue> catalogue);
  ~StudioApp() override;
  StudioWindow* Window() const { return m_window; }
  void SwitchLanguage(const QString& language);

 private:
  void MakeWindow();
  std::shared_ptr<const geomag::Catalogue> m_catalogue;
  QTranslator m_translator;
  QPointer<StudioWindow> m_window;
};

}  // namespace kelvor::studio
