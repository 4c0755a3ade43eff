// kelvor-studio: the magnetic declination and every element of the field at a place and date,
// with a map, a chart over the years, the declination diagram and an old-bearing converter.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app.h"
#include "kelvor/error.h"
#include "kelvor/version.h"
#include "studio_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
  parser.addOption(dataDir);
  parser.addOption(screenshot);
  parser.process(app);

  std::shared_ptr<const kelvor::geomag::Catalogue> catalogue;
  try {
    catalogue = kelvor::geomag::Catalogue::Open(parser.value(dataDir).toStdString());
  } catch (const kelvor::geomag::Error& e) {
    std::fprintf(stderr, "kelvor-studio: %s\n", e.what());
    QMessageBox::critical(nullptr, "Kelvor Studio", QString::fromUtf8(e.what()));
    return 1;
  }
  kelvor::studio::StudioApp studio(catalogue);
  studio.Window()->show();
  if (parser.isSet(screenshot)) {
    const QString path = parser.value(screenshot);
    QTimer::singleShot(1500, &app, [&studio, path] {
      auto* w = studio.Window();
      const QPixmap shot = w->screen()->grabWindow(w->winId());
      const bool ok = shot.save(path, "PNG");
      if (!ok) std::fprintf(stderr, "kelvor-studio: cannot write %s\n", qPrintable(path));
      w->close();
      QApplication::exit(ok ? 0 : 1);
    });
  }
  return app.exec();
}
