#include "server/params.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "text/parse.h"

namespace kelvor::server {

void Refuse(std::string message, std::string code, int status) {
  throw RequestError{status, std::move(code), std::move(message)};
}

RequestError FromLibrary(const geomag::Error& error) {
  const bool server = error.kind() == geomag::ErrorKind::kDataFile ||
                      error.kind() == geomag::ErrorKind::kResources ||
                      error.kind() == geomag::ErrorKind::kCancelled;
  return {server ? 500 : 400, std::string(error.code()), error.what()};
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 for a byte that begins
// none: a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF or
// a sequence cut short.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  const unsigned char d = byte(1);
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d >= 0x90))
    return 0;
  return n;
}

}  // namespace

std::string Echo(std::string_view text) {
  // The first 40 bytes, as UTF-8 (JSON and XML carry nothing else): a byte of no character, or
  // of one the cut split, is '?', as a control character is.
  const std::string_view head = text.substr(0, 40);
  std::string out;
  for (std::size_t i = 0; i < head.size();) {
    const std::size_t n = Utf8Length(head, i);
    const unsigned char c = static_cast<unsigned char>(head[i]);
    if (n == 0 || c < 0x20 || c == 0x7f) {
      out += '?';
      ++i;
    } else {
      out.append(head.substr(i, n));
      i += n;
    }
  }
  if (text.size() > 40) out += "...";
  return out;
}

namespace {

// The values of `name` in a form's text ("a=1&b=2"): each key and value percent-decoded, '+' a
// blank, as browsers and HTTP clients send a query and a form alike.
void CollectField(std::string_view form, const std::string& name,
                  std::vector<std::string>& values) {
  std::size_t begin = 0;
  while (begin <= form.size()) {
    const std::size_t end = std::min(form.find('&', begin), form.size());
    const std::string_view field = form.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t equals = field.find('=');
    const std::string_view key = field.substr(0, equals);
    // A key without escapes is compared as it is (decoding it would only copy it).
    const bool plain = key.find_first_of("%+") == std::string_view::npos;
    if (plain ? key != name : httplib::detail::decode_url(std::string(key), true) != name) continue;
    values.push_back(
        equals == std::string_view::npos
            ? std::string()
            : httplib::detail::decode_url(std::string(field.substr(equals + 1)), true));
  }
}

}  // namespace

std::optional<std::string> Param(const httplib::Request& request, const std::string& name) {
  // From the request's own text: cpp-httplib leaves a '+' of the query as it is.
  std::vector<std::string> values;
  const std::string_view target = request.target;
  if (const std::size_t query = target.find('?'); query != std::string_view::npos)
    CollectField(target.substr(query + 1), name, values);
  if (request.method == "POST" &&
      request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
    CollectField(request.body, name, values);
  if (values.empty()) return std::nullopt;
  if (values.size() > 1)
    Refuse("the parameter " + name + " is given " + std::to_string(values.size()) + " times");
  if (text::Trim(values.front()).empty()) return std::nullopt;
  return std::move(values.front());
}

std::string RequiredParam(const httplib::Request& request, const std::string& name) {
  std::optional<std::string> value = Param(request, name);
  if (!value) Refuse("the parameter " + name + " is missing");
  return *value;
}

double CoordinateOf(std::string_view value, text::Axis axis, std::string_view name) {
  const text::NumberResult r = text::ParseCoordinate(value, axis);
  if (!r.ok()) Refuse(std::string(name) + ": " + r.error);
  if (const std::string range = text::RangeError(r.value, axis); !range.empty())
    Refuse(range, "out_of_range");
  return r.value;
}

double NumberOf(std::string_view value, std::string_view name) {
  const text::NumberResult r = text::ParseNumber(value, name);
  if (!r.ok()) Refuse(r.error);
  return r.value;
}

geomag::CalendarDate DateOf(std::string_view value, std::string_view name) {
  const text::DateResult r = text::ParseDate(text::Trim(value));
  if (!r.ok())
    Refuse(std::string(name) + ": " + r.error, r.malformed ? "usage" : "invalid_argument");
  return {r.year, r.month, r.day};
}

geomag::CalendarDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace kelvor::server
