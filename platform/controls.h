// The layer's own controls where a Qt widget does not behave as a dialog control must: the
// multi-line edit (text with "\r\n" line ends, Enter taken or passed on) and the link control.
// Also the text access common to every control.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QString>

#include "platform/dialog_template.h"

namespace kelvor::platform {

// A multi-line edit. Its text separates lines with "\r\n" in both directions; text set from the
// program is returned exactly as set until the user edits it. With wantReturn it takes Enter for
// itself (a new line, or nothing when read-only); without, Enter goes to the dialog. Tab always
// moves the focus, as in any dialog.
class MultiLineEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  MultiLineEdit(bool wantReturn, QWidget* parent);

  QString WindowText() const;
  void SetWindowText(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnUserEdit();

  bool m_wantReturn;
  bool m_settingText = false;
  QString m_text;
};

// A hyperlink. A click, or Enter released while it has the focus, opens its address: the
// configured url (after its prefix) or, with none, the text it shows. It takes Enter for itself,
// so Enter on it never reaches the default button; the space bar does nothing.
class LinkControl : public QLabel {
  Q_OBJECT
 public:
  LinkControl(const QString& text, LinkSettings settings, QWidget* parent);

  // The address a click opens.
  QString Address() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ApplyLinkColours();

  LinkSettings m_settings;
  bool m_pressed = false;
};

// Text of any control the layer creates (edit, button, label, link); empty for others. Text set
// into an edit is shown from its start.
QString ControlText(const QWidget* control);
void SetControlText(QWidget* control, const QString& text);

}  // namespace kelvor::platform
