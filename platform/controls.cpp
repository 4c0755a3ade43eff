/*
 * Implements the multi-line edit and the link control, and gives one way to read and set a
 * control's text whatever its class. The edit keeps its text apart from the Qt document, because
 * the document cannot remember which line ends it was given; a flag tells program changes from
 * user edits. The link turns a completed click or key release into OpenLink() on its address.
 */
#include "platform/controls.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <utility>

#include "platform/link.h"

namespace kelvor::platform {
namespace {

bool IsEnter(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

MultiLineEdit::MultiLineEdit(bool wantReturn, QWidget* parent)
    : QPlainTextEdit(parent), m_wantReturn(wantReturn) {
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, &MultiLineEdit::OnUserEdit);
}

QString MultiLineEdit::WindowText() const {
  return m_text;
}

void MultiLineEdit::SetWindowText(const QString& text) {
  m_text = text;
  // The document holds one paragraph per line; "\r\n" and a lone "\n" both end a line.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // setPlainText() emits textChanged before it returns. Without the flag OnUserEdit() would
  // rebuild m_text from the document, and a text set as "a\nb" would be read back as "a\r\nb".
  m_settingText = true;
  setPlainText(shown);
  m_settingText = false;
}

void MultiLineEdit::OnUserEdit() {
  if (m_settingText) return;
  // The document gives its lines back with a bare "\n", so after an edit the line ends are
  // uniformly "\r\n", even where the text that was set mixed both.
  m_text = toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

void MultiLineEdit::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    if (!m_wantReturn) {
      // An ignored key event travels on to the parent widget, which is how it gets to
      // Dialog::keyPressEvent().
      event->ignore();  // the dialog runs its default button
      return;
    }
    if (isReadOnly()) {
      event->accept();  // taken, and nothing to do with it
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

LinkControl::LinkControl(const QString& text, LinkSettings settings, QWidget* parent)
    : QLabel(parent), m_settings(std::move(settings)) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setCursor(Qt::PointingHandCursor);
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  // A tooltip of its own wins over the address; with neither setting the link has none.
  if (!m_settings.tooltip.isEmpty())
    setToolTip(m_settings.tooltip);
  else if (m_settings.fullTextTooltip)
    setToolTip(Address());
  ApplyLinkColours();
}

QString LinkControl::Address() const {
  // The prefix belongs to a configured url; shown text is used as the address without it.
  return m_settings.url.isEmpty() ? text() : m_settings.urlPrefix + m_settings.url;
}

void LinkControl::ApplyLinkColours() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
  setPalette(palette);
}

void LinkControl::keyPressEvent(QKeyEvent* event) {
  if (IsEnter(event)) {
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void LinkControl::keyReleaseEvent(QKeyEvent* event) {
  // A held key sends repeated releases; skipping those opens the address once, when the key is let
  // go.
  if (IsEnter(event) && !event->isAutoRepeat()) {
    event->accept();
    OpenLink(Address());
    return;
  }
  QLabel::keyReleaseEvent(event);
}

void LinkControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressed = true;
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void LinkControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_pressed) {
    m_pressed = false;
    event->accept();
    // Releasing outside the control cancels the click, as on a button. The pressed flag is already
    // cleared, so a later stray release opens nothing.
    if (rect().contains(event->position().toPoint())) OpenLink(Address());
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void LinkControl::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = contentsRect();
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

QString ControlText(const QWidget* control) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (const auto* edit = qobject_cast<const MultiLineEdit*>(control)) return edit->WindowText();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  // A LinkControl is a QLabel, so this branch serves links as well.
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  return {};
}

void SetControlText(QWidget* control, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
    // Shown from its start, as an edit control shows text set into it: a value wider than the
    // field keeps its sign and leading digits in sight (setText alone leaves the cursor, and so
    // the view, at the end).
    edit->setCursorPosition(0);
  } else if (auto* edit = qobject_cast<MultiLineEdit*>(control)) {
    edit->SetWindowText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  }
}

}  // namespace kelvor::platform
