#include "reader_support.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kelvor::fieldmodel::detail {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string Quote(std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < field.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (field.size() > 40) out += "...";
  return out + "\"";
}

// Takes a leading '+' off field; false when another sign follows it.
static bool TakePlus(std::string_view& field) {
  if (!field.starts_with('+')) return true;
  field.remove_prefix(1);
  // std::from_chars takes a minus sign but no plus, so without this check "+-3" would read as -3.
  return !field.starts_with('+') && !field.starts_with('-');
}

bool ReadInteger(std::string_view field, long& value) {
  if (!TakePlus(field) || field.empty()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Both conditions are needed: "3.5" parses as 3 but stops at the point, and an overflowing
  // number reports result_out_of_range.
  return ec == std::errc() && end == field.data() + field.size();
}

bool ReadNumber(std::string_view field, double& value) {
  if (!TakePlus(field)) return false;
  // std::from_chars would accept "inf" and "nan" by itself; the filter lets no letter but the
  // exponent's through.
  const auto allowed = [](char c) {
    return IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
  };
  if (field.empty() || !std::all_of(field.begin(), field.end(), allowed)) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), IsBlank);
}

LineReader::Status LineReader::Next(std::string& line) {
  line.clear();
  // One character beyond the limit is taken, and one more for the CR of a CR LF. The stream's
  // getline finds the LF in its buffer a block at a time; the state it sets (end of file, or
  // failure at a line of that length or at the end) is cleared again, so that the stream is left
  // as it was for the next line.
  char text[kLineLimit + 3];
  m_in.getline(text, sizeof text, '\n');
  const auto taken = static_cast<std::size_t>(m_in.gcount());
  const bool ended = !m_in.fail() && !m_in.eof();  // the LF was taken (and is not kept)
  m_in.clear(m_in.rdstate() & std::ios::badbit);
  line.assign(text, ended ? taken - 1 : taken);
  if (!ended && line.empty()) return Status::kEnd;
  ++m_number;
  if (m_number > kLineCountLimit) {
    m_problem = "beyond " + std::to_string(kLineCountLimit) + " lines, the limit for a model file";
    return Status::kProblem;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLineLimit) {
    m_problem = "longer than " + std::to_string(kLineLimit) + " characters, the limit for a line";
    return Status::kProblem;
  }
  if (line.find('\r') != std::string::npos) {
    m_problem = "a lone CR: lines end in LF or CR LF";
    return Status::kProblem;
  }
  return Status::kLine;
}

CoefficientTable::CoefficientTable(int columns) : m_columns(static_cast<std::size_t>(columns)) {}

std::string CoefficientTable::Store(int n, int m, bool isH, const std::vector<double>& values,
                                    long line) {
  const std::size_t slot = Slot(n, m, isH);
  if (slot >= m_line.size()) {
    m_line.resize(slot + 1);
    m_values.resize(m_line.size() * m_columns);
  }
  // The name is made only for the message: every line of a file passes here.
  if (m_line[slot] != 0)
    return std::string(isH ? "h(" : "g(") + std::to_string(n) + ", " + std::to_string(m) +
           ") was given before, on line " + std::to_string(m_line[slot]);
  m_line[slot] = line;
  std::copy(values.begin(), values.end(),
            m_values.begin() + static_cast<std::ptrdiff_t>(slot * m_columns));
  return {};
}

std::string CoefficientTable::Missing(int lowest, int highest) const {
  for (int n = lowest; n <= highest; ++n)
    for (int m = 0; m <= n; ++m)
      for (int isH = 0; isH < (m > 0 ? 2 : 1); ++isH)
        if (const std::size_t slot = Slot(n, m, isH != 0);
            slot >= m_line.size() || m_line[slot] == 0)
          return std::string(isH ? "h(" : "g(") + std::to_string(n) + ", " + std::to_string(m) +
                 ")";
  return {};
}

std::string DegreeOrderProblem(long n, long m, int lowest, int highest, bool signedOrder) {
  if (n < lowest) return "degree " + std::to_string(n) + " is below " + std::to_string(lowest);
  if (n > highest)
    return "degree " + std::to_string(n) + " is beyond " + std::to_string(highest) +
           (highest == kMaxDegree ? ", the highest the library holds" : ", the header's highest");
  const long least = signedOrder ? -n : 0;
  if (m < least) return "order " + std::to_string(m) + " is below " + std::to_string(least);
  if (m > n) return "order " + std::to_string(m) + " is above degree " + std::to_string(n);
  return {};
}

ReadResult Failure(const std::string& file, long line, std::string reason) {
  return {std::nullopt, ReadError{file, line, std::move(reason)}};
}

std::optional<std::string> OpenProblem(const std::string& path, std::ifstream& in) {
  std::error_code ec;
  // Asked first because some platforms let a directory be opened as a stream. With ec, a failed
  // query gives false instead of throwing.
  if (std::filesystem::is_directory(path, ec)) return "is a directory, not a model file";
  in.open(path, std::ios::binary);
  if (!in) return "cannot be opened";
  return std::nullopt;
}

}  // namespace kelvor::fieldmodel::detail

namespace kelvor::fieldmodel {

std::vector<std::string_view> BlankSeparatedFields(std::string_view line, std::size_t most) {
  std::vector<std::string_view> fields;
  // One allocation for a line of a few fields (a COF line has six or seven), not one per doubling.
  fields.reserve(std::min<std::size_t>(most, 16));
  std::size_t i = 0;
  while (fields.size() < most) {
    while (i < line.size() && detail::IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !detail::IsBlank(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

}  // namespace kelvor::fieldmodel
