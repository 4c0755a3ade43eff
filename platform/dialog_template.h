// Dialog templates: a dialog and its controls described in dialog units, and the conversion of
// dialog units to pixels from the metrics of the dialog's font.
//
// A horizontal dialog unit is a quarter of the font's average letter width and a vertical one an
// eighth of its height, so a template keeps its proportions at any font and screen resolution.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace kelvor::platform {

// Command ids every dialog knows.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// Id of a control that is never addressed (labels, pictures).
inline constexpr int IDC_STATIC = -1;

// The logical face of dialog templates: it stands for the desktop's general user-interface font,
// family and size.
inline constexpr const char* kShellDialogFont = "MS Shell Dlg";

enum class ControlKind {
  PushButton,  // text button; sends its id as a command when pressed
  Label,       // static text, left aligned, wrapping at word boundaries
  Edit,        // single-line or (with kMultiLine) multi-line text field
  Icon,        // static picture of an icon resource, at the large icon size
  Link,        // text shown as a hyperlink that opens its address
};

// Control style flags.
enum ControlStyle : std::uint32_t {
  kTabStop = 1u << 0,      // reachable with Tab; only such controls take the focus
  kGroup = 1u << 1,        // starts a group (kept for completeness; arrow keys are not grouped)
  kBorder = 1u << 2,       // framed
  kDefault = 1u << 3,      // the default push button: Enter runs it
  kMultiLine = 1u << 4,    // edit holds several lines, separated by "\r\n"
  kReadOnly = 1u << 5,     // edit cannot be changed by the user
  kWantReturn = 1u << 6,   // multi-line edit takes Enter for itself instead of the default button
  kAutoHScroll = 1u << 7,  // single-line edit scrolls horizontally instead of limiting the text
  kAutoVScroll = 1u << 8,  // multi-line edit scrolls to follow the caret
  kVScroll = 1u << 9,      // multi-line edit shows a vertical scroll bar
  kNoPrefix = 1u << 10,    // '&' in a label's text is shown as it is
};

// What a link control opens. With no url of its own the link opens the text it shows.
struct LinkSettings {
  QString url;
  QString urlPrefix;
  QString tooltip;
  bool fullTextTooltip = false;
};

struct ControlTemplate {
  int id = IDC_STATIC;
  ControlKind kind = ControlKind::Label;
  QString text;    // caption, initial text or link text
  int iconId = 0;  // kind Icon: the icon resource shown
  QRect rect;      // dialog units: x, y, width, height relative to the client area
  std::uint32_t style = 0;
  LinkSettings link;
};

struct DialogTemplate {
  int id = 0;
  QString caption;
  QRect rect;  // dialog units: position and client-area size
  QString fontFamily = kShellDialogFont;
  int pointSize = 9;  // used for a named family; the shell dialog font keeps the desktop's size
  std::vector<ControlTemplate> controls;  // template order, which is also the tab order
};

// Pixels per 4 horizontal and per 8 vertical dialog units.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

// The font a template's dialog is laid out in.
QFont TemplateFont(const DialogTemplate& dialogTemplate);

// Base units of a font: x is the average width of the 52 letters A-Z and a-z, rounded; y is the
// font's height (ascent + descent).
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Base units a template's dialog is laid out with: those of the font, raised where needed so that
// the text of every label and link fits its rectangle on one line. Text the desktop font lacks
// (Chinese in a Latin font) is drawn in a fallback font whose lines are taller and whose glyphs
// are wider than the desktop font's own letters suggest; raising the units keeps the whole
// template in proportion instead of clipping that text.
DialogBaseUnits BaseUnitsFor(const QFont& font, const DialogTemplate& dialogTemplate);

// a * b / c rounded to the nearest integer, halves away from zero (the rounding used for every
// dialog-unit conversion); c must not be 0.
int MulDiv(int a, int b, int c);

// A rectangle in dialog units mapped to pixels; each of x, y, width and height is converted on
// its own so that equal sizes in the template stay equal on screen.
QRect MapDialogRect(const QRect& dialogUnits, DialogBaseUnits units);

}  // namespace kelvor::platform
