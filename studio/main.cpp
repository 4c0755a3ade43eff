// kelvor-studio: the magnetic declination and every element of the field at a place and date,
// with a map, a chart over the years, the declination diagram and an old-bearing converter.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>

#include "app.h"
#include "kelvor/error.h"
#include "kelvor/version.h"
#include "studio_window.h"

namespace {

// A dark palette for the Fusion style: the window follows a dark desktop (GTK_THEME ending in
// ":dark", as GNOME sets it for programs it starts) or --theme dark; the platform's own palette
// otherwise, which Qt's platform theme already makes dark on a desktop set so.
void UseDarkPalette() {
  // Fusion draws its controls from the palette, which a native style may ignore in part.
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(64, 128, 220));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // The calls above set a role for all colour groups at once, so the disabled shades have to come
  // after them or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
  QApplication::setPalette(p);
}

}  // namespace

// Exit codes: 2 for a bad option value, 1 when the models cannot be opened or the picture cannot
// be saved, otherwise what the event loop returns.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The organization and application names decide where QSettings keeps its values, so they must
  // be set before the first QSettings is made.
  QApplication::setOrganizationName("Kelvor");
  QApplication::setApplicationName("kelvor-studio");
  QApplication::setApplicationVersion(KELVOR_VERSION_STRING);
  QApplication::setDesktopFileName("kelvor-studio");

  QCommandLineParser parser;
  parser.setApplicationDescription("Kelvor Studio: the magnetic declination at any place and date");
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption dataDir("data-dir", "Read the models and the geoid grid from DIR.", "DIR",
                             kelvor::studio::DefaultDataDirectory());
  QCommandLineOption screenshot("screenshot",
                                "Show the window, save a picture of it as it is on screen to "
                                "FILE (PNG) and quit.",
                                "FILE");
  QCommandLineOption theme("theme", "Colours: system (default: the desktop's), light or dark.",
                           "THEME", "system");
  QCommandLineOption language("language",
                              "Language: en or zh_CN (default: as chosen before, or the system's).",
                              "LANGUAGE");
  parser.addOption(theme);
  parser.addOption(language);
  parser.addOption(dataDir);
  parser.addOption(screenshot);
  // Prints and exits by itself for --help, --version or an unknown option, so nothing below runs
  // in those cases.
  parser.process(app);

  const QString themeName = parser.value(theme);
  if (themeName != "system" && themeName != "light" && themeName != "dark") {
    std::fprintf(stderr, "kelvor-studio: --theme is system, light or dark, not %s\n",
                 qPrintable(themeName));
    return 2;
  }
  // GTK_THEME counts only for "system": with GTK_THEME=Adwaita:dark, --theme light still gives the
  // light look.
  if (themeName == "dark" ||
      (themeName == "system" && qEnvironmentVariable("GTK_THEME").endsWith(":dark")))
    UseDarkPalette();
  else if (themeName == "light")
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  if (parser.isSet(language)) {
    const QString l = parser.value(language);
    if (l != "en" && l != "zh_CN") {
      std::fprintf(stderr, "kelvor-studio: --language is en or zh_CN, not %s\n", qPrintable(l));
      return 2;
    }
    // Stored, not just applied to this run, so a later start without the option finds the same
    // language.
    QSettings().setValue("language", l);
  }

  // Declared outside the try block so that it outlives it and can be handed to the application
  // object.
  std::shared_ptr<const kelvor::geomag::Catalogue> catalogue;
  try {
    catalogue = kelvor::geomag::Catalogue::Open(parser.value(dataDir).toStdString());
  } catch (const kelvor::geomag::Error& e) {
    // Reported twice, because a program started from the desktop has no terminal in which the
    // first message would be seen.
    std::fprintf(stderr, "kelvor-studio: %s\n", e.what());
    QMessageBox::critical(nullptr, "Kelvor Studio", QString::fromUtf8(e.what()));
    return 1;
  }
  kelvor::studio::StudioApp studio(catalogue);
  studio.Window()->show();
  if (parser.isSet(screenshot)) {
    const QString path = parser.value(screenshot);
    // The timer fires only once exec() runs the event loop, so it is set up before that. The 1.5
    // seconds give the window time to be drawn, as grabWindow copies what is on the screen. The
    // path is captured by copy because it goes out of scope with this block, while studio lives
    // until main returns.
    QTimer::singleShot(1500, &app, [&studio, path] {
      auto* w = studio.Window();
      const QPixmap shot = w->screen()->grabWindow(w->winId());
      const bool ok = shot.save(path, "PNG");
      if (!ok) std::fprintf(stderr, "kelvor-studio: cannot write %s\n", qPrintable(path));
      w->close();
      // This code becomes the return value of exec() below, so a script can tell whether the
      // picture was written.
      QApplication::exit(ok ? 0 : 1);
    });
  }
  return app.exec();
}
