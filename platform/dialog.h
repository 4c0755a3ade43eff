// The dialog base: a dialog built from a template, run modally or modeless, with the framework's
// handling of Enter, Esc, the close box, commands, data exchange and control colours.
//
// Keyboard: Enter runs the focused push button, or else the default push button (command IDOK
// when the template has none), unless the focused control takes Enter for itself (a multi-line
// edit with kWantReturn, a link). Esc and the close box cancel. Tab moves through the kTabStop
// controls in template order.
//
// The window's menu: window managers on Linux do not let a program add items to the window
// menu of the title bar, so the dialog offers its system-menu items in a context menu (right
// click or the menu key); each item sends its command id through OnSysCommand().
#pragma once

#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dialog_template.h"

class QMenu;
class QPushButton;

namespace kelvor::platform {

class DataExchange;
class Dialog;

// System command that closes a window (the close box, Alt+F4 through the window manager).
inline constexpr unsigned SC_CLOSE = 0xF060;

// The kind of control being coloured.
enum class CtlColor { Edit, Static, Button };

// What a colouring handler sets for one control.
class ControlColor {
 public:
  void SetTextColor(const QColor& color) { m_textColor = color; }
  const std::optional<QColor>& TextColor() const { return m_textColor; }

 private:
  std::optional<QColor> m_textColor;
};

// The items a dialog adds to its window menu; shown as the dialog's context menu.
class SystemMenu {
 public:
  explicit SystemMenu(Dialog& owner);
  void AppendSeparator();
  // An item that sends commandId through the owner's OnSysCommand() when chosen. '&' marks the
  // mnemonic.
  void AppendItem(unsigned commandId, const QString& text);
  bool IsEmpty() const;
  QMenu* Menu() const { return m_menu; }

 private:
  Dialog& m_owner;
  QMenu* m_menu;
};

class Dialog : public QDialog {
  Q_OBJECT
 public:
  // A dialog of the template registered under that id (AppResources()).
  explicit Dialog(int templateId, QWidget* parent = nullptr);
  explicit Dialog(DialogTemplate dialogTemplate, QWidget* parent = nullptr);
  ~Dialog() override;

  // Creates the dialog if needed and runs it modally, disabling its owner (the parent, or the
  // application's main window for a dialog without one). Returns the code given to EndDialog().
  int DoModal();
  // Creates the controls, lays them out, runs OnInitDialog() and colours the controls, without
  // showing the dialog (a modeless dialog is then shown with show()). Runs once.
  void Create();
  bool IsCreated() const { return m_created; }
  // Ends a modal run (or hides a modeless dialog) with that result.
  void EndDialog(int result);

  // Exchanges data between members and controls: true loads the members from the controls (and
  // stops at the first control that does not hold a valid value, after telling the user), false
  // writes the members into the controls. Returns false when the exchange was abandoned.
  bool UpdateData(bool saveAndValidate = true);

  // The first control with that id, or nullptr.
  QWidget* GetDlgItem(int id) const;
  QString GetDlgItemText(int id) const;
  void SetDlgItemText(int id, const QString& text);
  // The id a control was created with; IDC_STATIC for any other widget.
  static int ControlId(const QWidget* control);

  // Sets the window icon. The desktop picks the size it needs from the one icon, so the big and
  // the small icon are the same setting.
  void SetIcon(const QIcon& icon, bool bigIcon);

  // The dialog's window menu (see above).
  SystemMenu* GetSystemMenu();

  // Runs a command as a click of the control with that id would, and a system command as the
  // window menu would. An exception from a handler is reported and goes no further.
  void SendCommand(int id);
  void SendSysCommand(unsigned command, std::uintptr_t param = 0);

  // Asks OnCtlColor() again for every control and applies what it sets to their palettes.
  void RefreshControlColors();

  const DialogTemplate& Template() const { return m_template; }
  DialogBaseUnits BaseUnits() const { return m_units; }

 protected:
  // After the controls exist: loads them from the members (UpdateData(false)). true puts the
  // focus on the first tab stop; false means the handler has set the focus itself.
  virtual bool OnInitDialog();
  // Exchanges each member with its control (DDX_ functions), in order.
  virtual void DoDataExchange(DataExchange& dataExchange);
  // A command from a push button, the keyboard or SendCommand(): IDOK runs OnOK(), IDCANCEL
  // runs OnCancel(). Returns whether the command was handled.
  virtual bool OnCommand(int id);
  // Loads the members and, if that succeeds, ends the dialog with IDOK.
  virtual void OnOK();
  // Ends the dialog with IDCANCEL.
  virtual void OnCancel();
  // A window command: (command & 0xFFF0) == SC_CLOSE cancels; others are ignored.
  virtual void OnSysCommand(unsigned command, std::uintptr_t param);
  // Sets the colours of one control; returns its background brush (Qt::NoBrush: the dialog's
  // own). The base sets nothing.
  virtual QBrush OnCtlColor(ControlColor& dc, QWidget* control, CtlColor kind);

  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 public slots:
  // Esc: OnCancel().
  void reject() override;

 private:
  void BuildControls();
  QWidget* CreateControl(const ControlTemplate& control);
  static CtlColor KindOf(const QWidget* control);

  DialogTemplate m_template;
  DialogBaseUnits m_units;
  std::vector<QWidget*> m_controls;  // template order; owned by the dialog as its children
  std::map<int, QWidget*> m_controlsById;
  QPushButton* m_defaultButton = nullptr;
  std::unique_ptr<SystemMenu> m_systemMenu;
  bool m_created = false;
  bool m_painted = false;
};

}  // namespace kelvor::platform
