/*
 * Builds a dialog from a template, runs it modally and routes clicks, keys, closing and colour
 * changes to virtual handlers. Create() makes the controls and calls OnInitDialog(), which by
 * default fills them through UpdateData(false); OnOK() reads them back and ends the dialog if that
 * succeeds. Buttons go through SendCommand(), while Esc and the window's close button both arrive
 * at OnCancel() by default. Handlers called from Qt events run inside RunGuarded(), and the
 * control list and id map filled by BuildControls() serve focus, lookup and colouring.
 */
#include "platform/dialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <exception>
#include <utility>

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/data_exchange.h"
#include "platform/resources.h"

// Enable with QT_LOGGING_RULES="kelvor.startup.debug=true" (and QT_MESSAGE_PATTERN with
// %{time process}) to see when each dialog is first painted.
Q_LOGGING_CATEGORY(lcStartup, "kelvor.startup", QtInfoMsg)

namespace kelvor::platform {
namespace {

constexpr const char* kControlIdProperty = "kelvorControlId";

// Runs a handler; an exception it throws is reported and stops there, so that it never unwinds
// through Qt's event dispatch.
template <class Handler>
void RunGuarded(const char* what, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& e) {
    qCritical("kelvor: %s failed: %s", what, e.what());
  } catch (...) {
    qCritical("kelvor: %s failed", what);
  }
}

// A missing template yields an empty dialog that still carries the id asked for, with a warning in
// the log, so construction does not fail.
DialogTemplate TemplateById(int id) {
  if (const DialogTemplate* found = AppResources().FindDialog(id)) return *found;
  qWarning("kelvor: dialog template %d is missing", id);
  DialogTemplate empty;
  empty.id = id;
  return empty;
}

bool IsEnterKey(const QKeyEvent* event) {
  // The keypad's Enter carries KeypadModifier, which is masked out so that it counts as plain
  // Enter. Shift or Ctrl with Enter does not.
  return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
         (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

SystemMenu::SystemMenu(Dialog& owner) : m_owner(owner), m_menu(new QMenu(&owner)) {}

void SystemMenu::AppendSeparator() {
  m_menu->addSeparator();
}

void SystemMenu::AppendItem(unsigned commandId, const QString& text) {
  QAction* action = m_menu->addAction(text);
  action->setData(commandId);
  // Naming the owner as the context object ends the connection when the dialog is destroyed, so
  // the captured pointer is not used after that.
  QObject::connect(action, &QAction::triggered, &m_owner,
                   [owner = &m_owner, commandId] { owner->SendSysCommand(commandId); });
}

// A menu of separators alone counts as empty, and contextMenuEvent() then shows nothing.
bool SystemMenu::IsEmpty() const {
  for (const QAction* action : m_menu->actions())
    if (!action->isSeparator()) return false;
  return true;
}

Dialog::Dialog(int templateId, QWidget* parent) : Dialog(TemplateById(templateId), parent) {}

Dialog::Dialog(DialogTemplate dialogTemplate, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_template(std::move(dialogTemplate)) {}

Dialog::~Dialog() = default;

int Dialog::DoModal() {
  Create();
  // A dialog without a parent is owned by the main window for the time it runs: it stays above
  // it, is centred on it and disables it.
  QWidget* owner = nullptr;
  if (parentWidget() == nullptr && Application::Instance() != nullptr) {
    QWidget* main = Application::Instance()->MainWindow();
    // A hidden main window would be no use as an owner, and the main dialog must not become its
    // own parent.
    if (main != nullptr && main != this && main->isVisible()) owner = main;
  }
  // The flags are passed again because setParent() without them would turn the dialog into an
  // embedded child widget.
  if (owner != nullptr) setParent(owner, windowFlags());
  const int result = exec();
  // Detached again, since a Qt parent deletes its children and this dialog belongs to its caller.
  if (owner != nullptr) setParent(nullptr, windowFlags());
  return result;
}

void Dialog::Create() {
  // A second DoModal() reuses the controls with the contents they have; OnInitDialog() does not
  // run again.
  if (m_created) return;
  m_created = true;
  setObjectName(QString::number(m_template.id));
  setWindowTitle(m_template.caption);
  // The order matters from here: the base units are measured from the dialog's font, and both the
  // controls' places and the window size are computed from those units.
  setFont(TemplateFont(m_template));
  m_units = BaseUnitsFor(font(), m_template);
  BuildControls();
  setFixedSize(MapDialogRect(QRect(QPoint(0, 0), m_template.rect.size()), m_units).size());

  // Stays true when OnInitDialog() throws, so the first usable tab stop still gets the focus. A
  // handler that sets the focus itself returns false to keep it.
  bool focusFirstTabStop = true;
  RunGuarded("OnInitDialog", [&] { focusFirstTabStop = OnInitDialog(); });
  if (focusFirstTabStop) {
    for (QWidget* control : m_controls) {
      if (control->focusPolicy() == Qt::StrongFocus && control->isEnabled()) {
        control->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  RefreshControlColors();
}

void Dialog::BuildControls() {
  QWidget* previousTabStop = nullptr;
  for (const ControlTemplate& control : m_template.controls) {
    QWidget* widget = CreateControl(control);
    widget->setObjectName(QString::number(control.id));
    widget->setProperty(kControlIdProperty, control.id);
    m_controls.push_back(widget);
    // try_emplace() keeps the first control of a repeated id. Later ones, such as several labels
    // sharing one id, are still in m_controls and get coloured, but GetDlgItem() does not find
    // them.
    m_controlsById.try_emplace(control.id, widget);
    if (control.style & kTabStop) {
      // Chains each tab stop to the one before it, so Tab follows the template's order. With stops
      // A, B and C the calls are (A, B) and (B, C); controls between them without the style are
      // passed over.
      if (previousTabStop != nullptr) setTabOrder(previousTabStop, widget);
      previousTabStop = widget;
    }
  }
}

QWidget* Dialog::CreateControl(const ControlTemplate& control) {
  const QRect geometry = MapDialogRect(control.rect, m_units);
  const bool tabStop = (control.style & kTabStop) != 0;
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(control.text, this);
      // The dialog decides what Enter runs; a button never makes itself the default.
      button->setAutoDefault(false);
      if (control.style & kDefault) {
        button->setDefault(true);
        m_defaultButton = button;
      }
      connect(button, &QPushButton::clicked, this, [this, id = control.id] { SendCommand(id); });
      // StrongFocus also marks the control as a tab stop for Create(), which looks for that policy
      // when it places the first focus.
      button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
      widget = button;
      break;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setText(control.text);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);
      label->setFocusPolicy(Qt::NoFocus);
      widget = label;
      break;
    }
    case ControlKind::Edit: {
      const bool readOnly = (control.style & kReadOnly) != 0;
      if (control.style & kMultiLine) {
        auto* edit = new MultiLineEdit((control.style & kWantReturn) != 0, this);
        edit->setReadOnly(readOnly);
        if (readOnly)
          edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        edit->setVerticalScrollBarPolicy((control.style & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setLineWrapMode((control.style & kAutoHScroll) ? QPlainTextEdit::NoWrap
                                                             : QPlainTextEdit::WidgetWidth);
        if (!(control.style & kBorder)) edit->setFrameShape(QFrame::NoFrame);
        edit->SetWindowText(control.text);
        widget = edit;
      } else {
        auto* edit = new QLineEdit(control.text, this);
        edit->setReadOnly(readOnly);
        edit->setFrame((control.style & kBorder) != 0);
        widget = edit;
      }
      widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
      break;
    }
    case ControlKind::Icon: {
      auto* picture = new QLabel(this);
      const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
      picture->setPixmap(LoadIcon(control.iconId).pixmap(QSize(size, size), devicePixelRatio()));
      picture->setFocusPolicy(Qt::NoFocus);
      // A picture takes the size of its icon; the template gives only its position.
      picture->setGeometry(QRect(geometry.topLeft(), QSize(size, size)));
      // Returns here because the shared setGeometry() below would stretch the label to the
      // template's rectangle.
      return picture;
    }
    case ControlKind::Link: {
      auto* link = new LinkControl(control.text, control.link, this);
      link->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
      widget = link;
      break;
    }
  }
  widget->setGeometry(geometry);
  return widget;
}

void Dialog::EndDialog(int result) {
  done(result);
}

bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange dataExchange(*this, saveAndValidate);
  try {
    DoDataExchange(dataExchange);
  } catch (const DataExchangeFailure&) {
    return false;
  }
  return true;
}

QWidget* Dialog::GetDlgItem(int id) const {
  const auto it = m_controlsById.find(id);
  return it == m_controlsById.end() ? nullptr : it->second;
}

QString Dialog::GetDlgItemText(int id) const {
  const QWidget* control = GetDlgItem(id);
  return control ? ControlText(control) : QString();
}

void Dialog::SetDlgItemText(int id, const QString& text) {
  if (QWidget* control = GetDlgItem(id)) SetControlText(control, text);
}

int Dialog::ControlId(const QWidget* control) {
  const QVariant id = control ? control->property(kControlIdProperty) : QVariant();
  // A widget without the property, or a null pointer, is reported as IDC_STATIC.
  return id.isValid() ? id.toInt() : IDC_STATIC;
}

void Dialog::SetIcon(const QIcon& icon, bool /*bigIcon*/) {
  setWindowIcon(icon);
}

SystemMenu* Dialog::GetSystemMenu() {
  // Made on first request. A dialog that never asks for the menu has none, and contextMenuEvent()
  // passes the event on.
  if (!m_systemMenu) m_systemMenu = std::make_unique<SystemMenu>(*this);
  return m_systemMenu.get();
}

void Dialog::SendCommand(int id) {
  RunGuarded("command handler", [&] { OnCommand(id); });
}

void Dialog::SendSysCommand(unsigned command, std::uintptr_t param) {
  RunGuarded("system command handler", [&] { OnSysCommand(command, param); });
}

CtlColor Dialog::KindOf(const QWidget* control) {
  if (qobject_cast<const QPushButton*>(control)) return CtlColor::Button;
  if (const auto* edit = qobject_cast<const QLineEdit*>(control))
    return edit->isReadOnly() || !edit->isEnabled() ? CtlColor::Static : CtlColor::Edit;
  if (const auto* edit = qobject_cast<const MultiLineEdit*>(control))
    return edit->isReadOnly() || !edit->isEnabled() ? CtlColor::Static : CtlColor::Edit;
  return CtlColor::Static;
}

void Dialog::RefreshControlColors() {
  RunGuarded("OnCtlColor", [&] {
    for (QWidget* control : m_controls) {
      ControlColor dc;
      const QBrush background = OnCtlColor(dc, control, KindOf(control));
      // With neither a text colour nor a brush chosen, the control's palette is left alone and it
      // goes on following the style.
      if (!dc.TextColor() && background.style() == Qt::NoBrush) continue;
      QPalette palette = control->palette();
      // The Disabled group is left out, so a disabled control keeps its greyed look.
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (const auto& text = dc.TextColor()) {
          // Labels, edits and buttons draw their text with different palette roles; setting the
          // three covers whichever kind the control is.
          palette.setColor(group, QPalette::WindowText, *text);
          palette.setColor(group, QPalette::Text, *text);
          palette.setColor(group, QPalette::ButtonText, *text);
        }
        if (background.style() != Qt::NoBrush) {
          palette.setBrush(group, QPalette::Window, background);
          palette.setBrush(group, QPalette::Base, background);
        }
      }
      // A label does not normally paint its own background, so the brush would not show without
      // this.
      if (background.style() != Qt::NoBrush) control->setAutoFillBackground(true);
      control->setPalette(palette);
      // A colour is for the control's text and background only. A palette set on a widget
      // passes to its children, so the scroll bars of a scrolling control (the message pane)
      // would draw their arrows and frame in the text colour: they keep the dialog's colours.
      const QPalette& dialogPalette = this->palette();
      for (QScrollBar* bar : control->findChildren<QScrollBar*>()) {
        QPalette own = bar->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
          for (const QPalette::ColorRole role :
               {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Window,
                QPalette::Base})
            own.setBrush(group, role, dialogPalette.brush(group, role));
        }
        bar->setPalette(own);
      }
    }
  });
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(DataExchange& /*dataExchange*/) {}

bool Dialog::OnCommand(int id) {
  switch (id) {
    case IDOK:
      OnOK();
      return true;
    case IDCANCEL:
      OnCancel();
      return true;
    default:
      return false;
  }
}

void Dialog::OnOK() {
  // On a failed exchange the dialog stays open, with the focus already on the field at fault if
  // Fail() was called.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void Dialog::OnSysCommand(unsigned command, std::uintptr_t /*param*/) {
  // The low four bits are ignored in the comparison: 0xF063 is treated as 0xF060.
  if ((command & 0xFFF0) == SC_CLOSE) OnCancel();
}

QBrush Dialog::OnCtlColor(ControlColor& /*dc*/, QWidget* /*control*/, CtlColor /*kind*/) {
  return QBrush(Qt::NoBrush);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  if (!IsEnterKey(event)) {
    QDialog::keyPressEvent(event);  // Esc: reject()
    return;
  }
  // Enter reaches the dialog only when the focused control did not take it.
  event->accept();
  // A focused push button takes Enter ahead of the default button, so Enter on Cancel cancels. The
  // window check leaves out a button that belongs to another window.
  auto* focused = qobject_cast<QPushButton*>(focusWidget());
  if (focused != nullptr && focused->window() == this) {
    if (focused->isEnabled()) focused->click();
  } else if (m_defaultButton != nullptr) {
    // A disabled default button swallows Enter; it does not fall through to IDOK, which is sent
    // only when the template named no default button.
    if (m_defaultButton->isEnabled()) m_defaultButton->click();
  } else {
    SendCommand(IDOK);
  }
}

void Dialog::closeEvent(QCloseEvent* event) {
  // A dialog already hidden has been ended, so its cancel handler is not run a second time.
  if (!isVisible()) {
    event->accept();
    return;
  }
  SendSysCommand(SC_CLOSE);
  // Whether the handler ended the dialog is read from its visibility, because done() hides it. An
  // OnCancel() that declines to end it leaves it visible, and the close is refused.
  if (isVisible())
    event->ignore();
  else
    event->accept();
}

void Dialog::reject() {
  // QDialog::reject() is not called: OnCancel() decides, and an override may keep the dialog open.
  // The default one ends through done(), which does not come back here.
  RunGuarded("OnCancel", [&] { OnCancel(); });
}

void Dialog::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_systemMenu || m_systemMenu->IsEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
  m_systemMenu->Menu()->popup(event->globalPos());
}

void Dialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // A new theme changes the colours that handlers and scroll bars were given, so they are worked
  // out again. Setting a control's palette sends the change event to that control, not to the
  // dialog, so this does not call itself in a loop. Before Create() there are no controls to
  // colour.
  if (m_created && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
    RefreshControlColors();
}

void Dialog::paintEvent(QPaintEvent* event) {
  if (!m_painted) {
    m_painted = true;
    qCDebug(lcStartup) << "first paint of dialog" << m_template.id;
  }
  QDialog::paintEvent(event);
}

}  // namespace kelvor::platform
