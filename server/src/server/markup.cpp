/*
 * Escapes text for XML and HTML and supplies the fixed start and end of a page. EscapeXml walks
 * its input once, taking from Utf8Length the size of each step, so it copies whole characters
 * only. PageStart sends the title through it and leaves the body element open; the caller appends
 * its own markup, escaping the text in it, and closes with PageEnd.
 */
#include "server/markup.h"

namespace kelvor::server {
namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t n = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
  // Checked before the loop reads ahead: E2 82 at the end of the text has n = 3 with two bytes
  // left, so it gives 0.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  if (n == 2 && c < 0xC2) return 0;                          // overlong
  if (n == 3 && c == 0xE0 && byte(i + 1) < 0xA0) return 0;   // overlong
  if (n == 3 && c == 0xED && byte(i + 1) >= 0xA0) return 0;  // surrogates
  // The shift test above lets F5 to F7 through as four-byte leads; F4 90 would already be
  // U+110000, past the last code point.
  if (n == 4 &&
      (c > 0xF4 || (c == 0xF0 && byte(i + 1) < 0x90) || (c == 0xF4 && byte(i + 1) >= 0x90)))
    return 0;
  return n;
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '\'':
        out += "&apos;";
        ++i;
        continue;
      default:
        break;
    }
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      // One U+FFFD for one byte, then on by one: E2 followed by 'A' gives U+FFFD and keeps the
      // 'A'.
      out += "\xEF\xBF\xBD";
      ++i;
    } else if (n == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' &&
               c != '\r') {
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string PageStart(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         EscapeXml(title) +
         "</title>\n<style>body{font-family:sans-serif;margin:2em;max-width:70em}"
         "table{border-collapse:collapse}td,th{border:1px solid #aaa;padding:.2em .5em;"
         "text-align:left}</style>\n</head>\n<body>\n";
}

std::string PageEnd() {
  return "</body>\n</html>\n";
}

}  // namespace kelvor::server
