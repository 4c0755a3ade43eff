// Doubles as text, the way the dialogs exchange them with their edit controls.
//
// Doubles are read the way the C conversion "%lf" reads them: leading white space skipped, the
// longest prefix that forms a number taken (decimal or hexadecimal, with an optional exponent;
// "inf", "infinity" and "nan" in any case), anything after it ignored. The decimal point is
// always '.', whatever the user's locale. They are written with "%.*g" at 15 significant digits:
// the shortest of fixed and exponent form, no trailing zeros, no thousands separators.
//
// Only QtCore is needed here, so the conversions can be built and exercised without widgets.
#pragma once

#include <QString>

#include <optional>

namespace kelvor::platform {

// The number at the start of a text, read as "%lf" reads it; nothing when there is none.
std::optional<double> ParseDouble(const QString& text);
// "%.*g" with that precision (significant digits).
QString FormatDouble(double value, int precision = 15);

}  // namespace kelvor::platform
