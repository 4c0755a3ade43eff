#include "map/gmt_text.h"

#include <cstdio>

#include "core/text.h"

namespace kelvor::cli {

std::string GmtText(const std::string& text) {
  std::string safe;
  for (const char c : text) {
    if (c == '+' || c == '@')
      safe += ' ';
    else if (c >= 0x20 && c < 0x7f)
      safe += c;
  }
  return safe;
}

std::string GmtUnit(const ElementInfo& element) {
  std::string unit(element.unit);
  if (unit == "deg") return "@.";
  if (unit == "deg/yr") return "@./yr";
  return unit;
}

std::string LevelText(double value) {
  return PlainDecimal(value, 10);
}

std::string LevelList(const std::vector<double>& levels) {
  std::string list;
  for (const double level : levels) list += (list.empty() ? "" : ",") + LevelText(level);
  if (levels.size() == 1) list += ',';
  return list;
}

std::string Centimetres(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fc", value);
  return text;
}

}  // namespace kelvor::cli
