// Renders the main dialog (after a calculation at 116.3 E, 39.9 N) and the about box to PNG
// files, for the documentation. Not a test: run it by hand with QT_QPA_PLATFORM=offscreen and a
// CJK font installed (fonts-noto-cjk):
//   kelvor_screenshots <output directory>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

#include "about_dlg.h"
#include "kelvor_dlg.h"
#include "resource.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

  CKelvorDlg dialog;
  dialog.Create();
  dialog.show();
  dialog.SetDlgItemText(IDC_LONGITUDE, QStringLiteral("116.3"));
  dialog.SetDlgItemText(IDC_LATITUDE, QStringLiteral("39.9"));
  dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
  QApplication::processEvents();
  const bool mainSaved = dialog.grab().save(out.filePath(QStringLiteral("kelvor-dialog.png")));

  CAboutDlg about;
  about.Create();
  about.show();
  QApplication::processEvents();
  const bool aboutSaved = about.grab().save(out.filePath(QStringLiteral("kelvor-about.png")));

  QTextStream(stdout) << "declination " << dialog.GetDlgItemText(IDC_DECLINATION) << "\n";
  return mainSaved && aboutSaved ? 0 : 1;
}
