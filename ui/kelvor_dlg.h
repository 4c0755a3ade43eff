// The main dialog: longitude and latitude in, declination and the engine's messages out.
#pragma once

#include <QIcon>
#include <QString>

#include "platform/dialog.h"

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
