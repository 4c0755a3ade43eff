// Parsers for what users type: numbers, coordinates in decimal degrees or degrees, minutes and
// seconds, calendar dates and months, and one line of a CSV file.
//
// Every parser reports a failure as one line of text that names the value. A failure is either
// malformed text (a usage error) or a well-formed value outside its domain (latitude 91, the
// 30th of February); the two are told apart because the command line treats them differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::cli {

enum class Axis { kLatitude, kLongitude };

struct NumberResult {
  double value = 0;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// A finite decimal number ("12", "-0.5", "+3", "1.5e3"); white space around it is ignored.
// `what` names the value in the message ("height").
NumberResult ParseNumber(std::string_view text, std::string_view what);

// A latitude or longitude in degrees, east and north positive. Accepted forms:
//   -33.9   33.9S   S33.9   33°54'S   33°54'12.5"S   33d54m0s S   33 54 S   18 24 E   -18°24'
// A hemisphere letter (N/S for a latitude, E/W for a longitude, either case, before or after the
// number) sets the sign and cannot be combined with a sign of its own. Degrees, minutes and
// seconds may be marked (° º d, ' ′ m, " ″ '' s) or separated by spaces; only the last part may
// have a fraction, minutes and seconds are below 60. A lowercase s right after a number is the
// seconds mark when minutes were marked before it ("33d54m0s"). Otherwise a final lowercase s
// means south when a single number precedes it ("33.9s"); after two or three numbers whose last
// one is unmarked ("33d12s", "33 54 0s") it could mark seconds as well as south, and such a form
// is refused with both readings named (an uppercase S is never a seconds mark: "33d12S").
// Only the form is checked here, not the range (see RangeError).
NumberResult ParseCoordinate(std::string_view text, Axis axis);

// "latitude 91 is outside [-90, 90]" (or the longitude's [-180, 360]); empty when inside.
std::string RangeError(double degrees, Axis axis);

struct DateResult {
  int year = 0;
  int month = 0;
  int day = 0;
  std::string error;       // empty on success
  bool malformed = false;  // true: not in the form; false with an error: no such day
  bool ok() const { return error.empty(); }
};

// A calendar date YYYY-MM-DD (year 0001..9999, Gregorian).
DateResult ParseDate(std::string_view text);

// A month YYYY-MM; day is set to 1.
DateResult ParseMonth(std::string_view text);

// True when text has the shape of a date (digits-digits-digits), so that a CSV cell can be told
// from a decimal year.
bool LooksLikeDate(std::string_view text);

// Splits one line of CSV (comma separated; a cell in double quotes may hold commas, and "" in it
// stands for one quote) into cells, with white space around unquoted cells and a trailing CR
// removed. False, with a message, for a quote that is not closed or text after a closing quote.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& cells, std::string& error);

// Text with white space removed at both ends.
std::string_view Trim(std::string_view text);

// ---- Echoing what users gave ----

// Text as it may be shown on a terminal or in a log: control bytes, C1 controls and bytes that
// are not UTF-8 become escapes (\t, \r, \n, \x00, \x1b, \x9f); printable ASCII and valid UTF-8
// stay as they are. A backslash is kept as it is, so escaping escaped text changes nothing.
std::string EscapeText(std::string_view text);

// At most this many characters of a user's value are shown in a message.
inline constexpr std::size_t kEchoLimit = 80;

// A user's value for a message: EscapeText of its first kEchoLimit characters, followed by "…"
// when it is longer, so that a 10 MB cell gives a line, not 10 MB.
std::string Echo(std::string_view text);

// ---- Reading lines ----

// Reads a stream line by line. A line ends at LF, CR LF or a lone CR (old Mac files); the last
// line may lack its end. A line longer than the limit (bytes, without its end) is not read on:
// Next reports it, so that a file without line ends (/dev/zero) costs no more than the limit.
// A failed read ends the lines and leaves the stream's badbit set.
class LineReader {
 public:
  enum class Status { kLine, kEnd, kTooLong };

  LineReader(std::istream& in, std::size_t limit);

  // The next line, without its line end, in line.
  Status Next(std::string& line);
  // The number of the line Next read last (the too long one after kTooLong), counting from 1.
  std::uint64_t Number() const { return m_number; }
  // Bytes taken from the stream so far, line ends included.
  std::uint64_t BytesRead() const { return m_bytesRead; }
  // True when the line Next read last ended in a lone CR.
  bool EndedInCr() const { return m_endedInCr; }
  std::size_t Limit() const { return m_limit; }

 private:
  bool Fill();

  std::istream& m_in;
  std::size_t m_limit;
  std::vector<char> m_buffer;
  std::size_t m_begin = 0, m_end = 0;
  std::uint64_t m_number = 0;
  std::uint64_t m_bytesRead = 0;
  bool m_crPending = false;  // the last line ended in CR: a LF right after it belongs to it
  bool m_endedInCr = false;
};

}  // namespace kelvor::cli
