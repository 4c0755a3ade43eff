// The parameters of a request, read as the library reads user text, and the failures a request
// can end in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "kelvor/calendar.h"
#include "kelvor/error.h"
#include "text/text.h"

namespace kelvor::server {

// Why a request gets no answer: its HTTP status, a stable code ("usage" for a parameter that is
// missing or malformed, otherwise the library's ErrorCode) and one line for people.
struct RequestError {
  int status = 400;
  std::string code = "usage";
  std::string message;
};

// A usage error (400) naming a parameter.
[[noreturn]] void Refuse(std::string message, std::string code = "usage", int status = 400);

// The library's error as a request's: 400 for what the input asked, 500 for the server's data
// files or resources.
RequestError FromLibrary(const geomag::Error& error);

// The single value of a parameter, or nullopt when absent; a parameter given more than once is
// refused (two values for one field leave the answer ambiguous). An empty value is absent.
std::optional<std::string> Param(const httplib::Request& request, const std::string& name);
// The same, refused as missing when absent.
std::string RequiredParam(const httplib::Request& request, const std::string& name);

// A latitude or longitude in any form kelvor-cli reads, within its range.
double CoordinateOf(std::string_view text, text::Axis axis, std::string_view name);
// A finite number.
double NumberOf(std::string_view text, std::string_view name);
// A calendar date YYYY-MM-DD that exists.
geomag::CalendarDate DateOf(std::string_view text, std::string_view name);

// Today's date on the server's clock (local time, as kelvor-cli's default date).
geomag::CalendarDate Today();

// Text as it may be quoted in a message: at most 40 bytes, valid UTF-8, control bytes and bytes
// of no character as '?'.
std::string Echo(std::string_view text);

}  // namespace kelvor::server
