// The about box: icon, product and version, legal notice, contact line and documentation link.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public kelvor::platform::Dialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  QBrush OnCtlColor(kelvor::platform::ControlColor& dc, QWidget* control,
                    kelvor::platform::CtlColor kind) override;
};
