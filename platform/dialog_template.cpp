/*
 * Chooses a dialog's font and converts its template's dialog units to pixels. TemplateFont()
 * supplies the font, BaseUnitsFor() starts from BaseUnitsOf() and enlarges the units to suit label
 * and link text, and MapDialogRect() scales rectangles by those units through MulDiv(). Measuring
 * fonts needs the QApplication to exist first.
 */
#include "platform/dialog_template.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include <cstdint>

namespace kelvor::platform {

QFont TemplateFont(const DialogTemplate& dialogTemplate) {
  // An empty family counts as the logical face too, and pointSize is ignored in both cases.
  if (dialogTemplate.fontFamily.isEmpty() || dialogTemplate.fontFamily == kShellDialogFont)
    return QApplication::font();
  QFont font(dialogTemplate.fontFamily);
  font.setPointSize(dialogTemplate.pointSize);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Average over 52 letters, rounded: (sum / 26 + 1) / 2.
  const int average = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
  return {average, metrics.height()};
}

DialogBaseUnits BaseUnitsFor(const QFont& font, const DialogTemplate& dialogTemplate) {
  DialogBaseUnits units = BaseUnitsOf(font);
  for (const ControlTemplate& control : dialogTemplate.controls) {
    // The sizes are divisors below, so an empty rectangle must be skipped.
    if (control.text.isEmpty() || control.rect.width() <= 0 || control.rect.height() <= 0) continue;
    if (control.kind != ControlKind::Label && control.kind != ControlKind::Link) continue;
    // One laid-out line gives the width and the height of the text with its fallback fonts.
    QTextLayout layout(control.text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) continue;
    const int width = static_cast<int>(std::ceil(line.naturalTextWidth()));
    const int height = static_cast<int>(std::ceil(line.ascent() + line.descent()));
    // Smallest units for which MulDiv(w, x, 4) >= width and MulDiv(h, y, 8) >= height.
    units.x = std::max(units.x, (width * 4 + control.rect.width() - 1) / control.rect.width());
    // Division rounds up: text 21 pixels high in 10 units needs (168 + 9) / 10 = 17, and
    // MulDiv(10, 17, 8) gives 21, where 16 would give 20.
    units.y = std::max(units.y, (height * 8 + control.rect.height() - 1) / control.rect.height());
  }
  return units;
}

int MulDiv(int a, int b, int c) {
  // The product of two ints can exceed int, so it is formed in 64 bits.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -c : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  // Rounding works on magnitudes and the sign is put back afterwards: for -5 * 1 / 2, (5 + 1) / 2
  // = 3 gives -3.
  const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect MapDialogRect(const QRect& dialogUnits, DialogBaseUnits units) {
  return {MulDiv(dialogUnits.x(), units.x, 4), MulDiv(dialogUnits.y(), units.y, 8),
          MulDiv(dialogUnits.width(), units.x, 4), MulDiv(dialogUnits.height(), units.y, 8)};
}

}  // namespace kelvor::platform
