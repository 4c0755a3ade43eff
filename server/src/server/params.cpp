#include "server/params.h"

#include <ctime>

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

std::string Echo(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 40))
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  if (text.size() > 40) out += "...";
  return out;
}

std::optional<std::string> Param(const httplib::Request& request, const std::string& name) {
  const std::size_t count = request.get_param_value_count(name);
  if (count == 0) return std::nullopt;
  if (count > 1) Refuse("the parameter " + name + " is given " + std::to_string(count) + " times");
  std::string value = request.get_param_value(name);
  if (text::Trim(value).empty()) return std::nullopt;
  return value;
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
