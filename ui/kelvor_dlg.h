// The main dialog: longitude and latitude in, declination and the engine's messages out.
#pragma once

#include <QIcon>
#include <QString>

#include <optional>
#include <string>

#include "platform/dialog.h"

// While an object lives, the calculate button reads WMM.COF and EGM9615.BIN from the given
// directory instead of the executable's: a seam for tests, like the clock's.
class ScopedDataDirectoryOverride {
 public:
  explicit ScopedDataDirectoryOverride(std::string directory);
  ~ScopedDataDirectoryOverride();
  ScopedDataDirectoryOverride(const ScopedDataDirectoryOverride&) = delete;
  ScopedDataDirectoryOverride& operator=(const ScopedDataDirectoryOverride&) = delete;

 private:
  std::optional<std::string> m_previous;
};

class CKelvorDlg : public kelvor::platform::Dialog {
  Q_OBJECT
 public:
  explicit CKelvorDlg(QWidget* parent = nullptr);

 protected:
  void DoDataExchange(kelvor::platform::DataExchange& dataExchange) override;
  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnSysCommand(unsigned command, std::uintptr_t param) override;
  QBrush OnCtlColor(kelvor::platform::ControlColor& dc, QWidget* control,
                    kelvor::platform::CtlColor kind) override;

 private:
  // Computes the declination at the typed point for the current month and shows it with the
  // engine's messages.
  void OnCalculate();
  void OnAbout();

  QIcon m_icon;
  double m_longitude = 0;    // degrees, east positive
  double m_latitude = 0;     // degrees, north positive
  double m_declination = 0;  // degrees, east positive
  QString m_message;         // the engine's message log of the last calculation
};
