#include "geomag/coefficient_check.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "field_model.h"
#include "text/csv.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;
namespace {

using fieldmodel::BlankSeparatedFields;

// A whole field as an integer ("+3" and "-1" included), in the C form.
bool ReadInteger(std::string_view field, long& value) {
  // std::from_chars accepts a leading minus but not a plus, so the plus is taken off first.
  const bool plus = field.starts_with('+');
  if (plus) field.remove_prefix(1);
  // One sign at most: "+-1" is not a number.
  if (field.empty() || field.front() == '+' || (plus && field.front() == '-')) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Parsing must consume the whole field: "3x" yields 3 but stops before the x and is refused. A
  // value too large for a long fails through ec.
  return ec == std::errc() && end == field.data() + field.size();
}

// Why a coefficient line cannot be used, or empty.
std::string LineProblem(std::string_view line, const CoefficientLimits& limits) {
  // Asking for seven fields, one more than a line may have, is enough to notice a surplus.
  const std::vector<std::string_view> fields = BlankSeparatedFields(line, 7);
  if (fields.size() != 6)
    return std::string(fields.size() > 6 ? "more than six" : std::to_string(fields.size())) +
           " fields, not the six of a coefficient line (n m g h dg dh)";
  long n = 0, m = 0;
  if (!ReadInteger(fields[0], n))
    return "the degree n \"" + Echo(fields[0]) + "\" is not a whole number";
  if (!ReadInteger(fields[1], m))
    return "the order m \"" + Echo(fields[1]) + "\" is not a whole number";
  if (n < 1) return "degree " + std::to_string(n) + " is below 1";
  if (n > limits.max_degree)
    return "degree " + std::to_string(n) + " is beyond " + std::to_string(limits.max_degree) +
           ", the highest " + limits.holder + " holds";
  if (m < 0) return "order " + std::to_string(m) + " is below 0";
  if (m > n) return "order " + std::to_string(m) + " is above degree " + std::to_string(n);
  static constexpr const char* kNames[] = {"g", "h", "dg", "dh"};
  for (int i = 0; i < 4; ++i) {
    const std::string_view field = fields[static_cast<std::size_t>(i) + 2];
    // Only the form is checked and the value is dropped: the engine parses the file again itself.
    if (!ParseNumber(field, "").ok())
      return std::string(kNames[i]) + " \"" + Echo(field) + "\" is not a finite number";
  }
  return {};
}

// Why the header line cannot be used, or empty; noEpoch tells the case of no epoch at all.
std::string HeaderProblem(std::string_view line, bool& noEpoch) {
  const std::vector<std::string_view> fields = BlankSeparatedFields(line, 2);
  const NumberResult epoch = fields.empty() ? NumberResult{0, "none"} : ParseNumber(fields[0], "");
  // A header without fields and one whose first field is no number both count as having no epoch;
  // the caller words that case itself, without a line number.
  noEpoch = !epoch.ok();
  if (noEpoch) return "no epoch";
  if (!(epoch.value >= 1 && epoch.value < 10000))
    return "the epoch " + Shortest(epoch.value) + " is outside [1, 10000)";
  if (fields.size() < 2) return "the header has no model name after the epoch";
  // A file that starts with its coefficients ("1 0 -29351.8 ...") has lost its header.
  if (ParseNumber(fields[1], "").ok())
    return "the header begins with two numbers, not with the epoch and the model's name";
  // The calculator keeps the name as a C string, which a NUL byte would cut short.
  if (fields[1].find('\0') != std::string_view::npos)
    return "the model name \"" + Echo(fields[1]) + "\" holds a NUL byte";
  if (fields[1].size() > kModelNameLimit)
    return "the model name \"" + Echo(fields[1]) + "\" is longer than " +
           std::to_string(kModelNameLimit) + " characters";
  return {};
}

}  // namespace

std::string CheckCoefficientLines(std::istream& in, const std::string& path, std::string* text,
                                  const CoefficientLimits& limits) {
  const std::string file = "the coefficient file " + path;
  const std::string cutOff = file + " is cut off: it ends before its terminator line (9999...)";
  LineReader reader(in, kCoefficientLineLimit);
  std::string line;
  std::uint64_t stored = 0;
  std::string pending;  // a bad line's message, given unless the file ends right after it
  while (true) {
    const LineReader::Status status = reader.Next(line);
    const std::string where = file + " line " + std::to_string(reader.Number());
    if (status == LineReader::Status::kEnd) {
      if (in.bad()) return "cannot read " + file;
      // With a bad line pending, the file did hold something after its header, so it counts as cut
      // off. A header followed by "1 0 -293" and the end of the file is an example: three fields
      // set pending, then cutOff is returned.
      if (reader.Number() == 0 || (stored == 0 && pending.empty()))
        return file + " holds no coefficient lines";
      // A file whose last line is damaged was most likely cut off within that line.
      return cutOff;
    }
    // Another line exists, so the bad one was not the last and its own message is due, ahead of
    // anything wrong with the line just read.
    if (!pending.empty()) return pending;
    if (status == LineReader::Status::kTooLong)
      return where + " is longer than " + std::to_string(kCoefficientLineLimit) +
             " bytes, the limit for a line of a coefficient file";
    // The limit also bounds an endless pipe, and with it the copy growing in text.
    if (reader.Number() > limits.max_lines)
      return file + " has more than " + std::to_string(limits.max_lines) +
             " lines before its terminator line (9999...), the limit for a coefficient file";
    if (reader.EndedInCr())
      return where + " ends in a lone CR: a coefficient file ends its lines in LF or CR LF";
    // Appended before the line is judged, so that the copy includes the terminator line the engine
    // needs.
    if (text != nullptr) *text += line + '\n';

    if (reader.Number() == 1) {
      bool noEpoch = false;
      const std::string problem = HeaderProblem(line, noEpoch);
      if (noEpoch) return file + " has no epoch in its header line";
      if (!problem.empty()) return where + ": " + problem;
      continue;
    }
    // Tested on the untrimmed line and before LineProblem, which would refuse a bare 9999 for
    // having one field. Everything after this line goes unread.
    if (line.compare(0, 4, "9999") == 0) {
      if (stored == 0) return file + " holds no coefficient lines";
      return {};
    }
    if (Trim(line).empty()) continue;
    if (const std::string problem = LineProblem(line, limits); !problem.empty())
      pending = where + ": " + problem;
    else
      ++stored;
  }
}

CheckedCoefficientFile::~CheckedCoefficientFile() {
  if (!m_copy.empty()) ::unlink(m_copy.c_str());
}

bool CheckedCoefficientFile::Check(const std::string& path, std::string& error) {
  // Set first, so that the early returns of true below leave the engine with the path as given.
  m_enginePath = path;
  std::error_code ec;
  // On Linux a directory can be opened as a stream and fails only when read, so it is passed on
  // here before that happens.
  if (std::filesystem::is_directory(path, ec)) return true;
  std::ifstream file(path, std::ios::binary);
  if (!file) return true;
  const bool regular = std::filesystem::is_regular_file(path, ec);
  std::string text;
  error = CheckCoefficientLines(file, path, regular ? nullptr : &text);
  if (!error.empty()) return false;
  if (regular) return true;

  // What was read cannot be read again: the engine gets a private copy.
  std::string name = (std::filesystem::temp_directory_path(ec) / "kelvor-cof-XXXXXX").string();
  // mkstemp replaces the six X characters inside name and creates the file in the same step, so
  // name holds the real path afterwards.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot copy the coefficient file " + path + " for reading";
    return false;
  }
  // Recorded before anything is written, so the destructor also removes a copy that fails halfway.
  m_copy = name;
  std::size_t written = 0;
  // write may take fewer bytes than offered, so the loop goes on from where the last call stopped.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // close stands first in the condition so that it runs even after a short write; it can itself
  // report a write that failed late.
  if (::close(fd) != 0 || written < text.size()) {
    error = "cannot copy the coefficient file " + path + " for reading";
    return false;
  }
  m_enginePath = m_copy;
  return true;
}

}  // namespace kelvor::geomag
