#include "text/csv.h"

#include <cstring>
#include <istream>

#include "text/parse.h"

namespace kelvor::text {

bool SplitCsvLine(std::string_view line, std::vector<std::string>& cells, std::string& error) {
  cells.clear();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t i = 0;
  while (true) {
    std::string cell;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (true) {
        if (i == line.size()) {
          error = "a quoted cell is not closed";
          return false;
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cell += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += line[i++];
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',') {
        error = "text follows a closing quote";
        return false;
      }
    } else {
      const std::size_t start = i;
      while (i < line.size() && line[i] != ',') ++i;
      cell = std::string(Trim(line.substr(start, i - start)));
    }
    cells.push_back(std::move(cell));
    if (i == line.size()) return true;
    ++i;  // the comma
  }
}

std::string_view CsvLineText(std::string_view line, std::uint64_t lineNumber) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
  if (lineNumber == 1 && line.starts_with(kByteOrderMark))
    line.remove_prefix(kByteOrderMark.size());
  return line;
}

LineReader::LineReader(std::istream& in, std::size_t limit)
    : m_in(in), m_limit(limit), m_buffer(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

bool LineReader::Fill() {
  if (m_begin < m_end) return true;
  // peek waits for input and turns a failed read into the stream's badbit; readsome then takes
  // what the stream buffer holds without waiting for more.
  if (m_in.peek() == std::istream::traits_type::eof()) return false;
  const std::streamsize n =
      m_in.readsome(m_buffer.get(), static_cast<std::streamsize>(kBufferBytes));
  if (n <= 0) return false;
  m_begin = 0;
  m_end = static_cast<std::size_t>(n);
  return true;
}

LineReader::Status LineReader::Next(std::string& line) {
  line.clear();
  m_endedInCr = false;
  bool started = false;
  while (Fill()) {
    if (m_crPending) {
      m_crPending = false;
      if (m_buffer[m_begin] == '\n') {
        ++m_begin;
        ++m_bytesRead;
        continue;
      }
    }
    started = true;
    const char* const first = m_buffer.get() + m_begin;
    const char* const last = m_buffer.get() + m_end;
    // The first LF, then a CR before it (memchr scans a block at a time).
    const auto* lf = static_cast<const char*>(std::memchr(first, '\n', m_end - m_begin));
    const char* end = lf != nullptr ? lf : last;
    if (const auto* cr = static_cast<const char*>(
            std::memchr(first, '\r', static_cast<std::size_t>(end - first))))
      end = cr;
    const auto length = static_cast<std::size_t>(end - first);
    if (line.size() + length > m_limit) {
      ++m_number;
      return Status::kTooLong;
    }
    line.append(first, length);
    m_begin += length;
    m_bytesRead += length;
    if (end != last) {
      ++m_begin;
      ++m_bytesRead;
      if (*end == '\r') {
        m_crPending = true;
        // A LF already in the buffer is taken now, so that EndedInCr tells a lone CR.
        if (m_begin < m_end) {
          m_crPending = false;
          if (m_buffer[m_begin] == '\n') {
            ++m_begin;
            ++m_bytesRead;
          } else {
            m_endedInCr = true;
          }
        } else if (m_in.peek() != '\n') {
          m_endedInCr = true;
        }
      }
      ++m_number;
      return Status::kLine;
    }
  }
  if (!started) return Status::kEnd;
  ++m_number;
  return Status::kLine;
}

LineReader::Status LineReader::Next(std::string_view& line) {
  // A line ended by LF or CR LF within the buffer is viewed there, as Next(std::string&) would
  // read it; anything else (a lone CR, a line across a refill, one too long) goes through it.
  if (!m_crPending && m_begin < m_end) {
    const char* const first = m_buffer.get() + m_begin;
    const auto* lf = static_cast<const char*>(std::memchr(first, '\n', m_end - m_begin));
    if (lf != nullptr) {
      const auto length = static_cast<std::size_t>(lf - first);
      const bool crLf = length > 0 && lf[-1] == '\r';
      const std::size_t text = length - (crLf ? 1 : 0);
      if (text <= m_limit && std::memchr(first, '\r', text) == nullptr) {
        line = std::string_view(first, text);
        m_begin += length + 1;
        m_bytesRead += length + 1;
        m_endedInCr = false;
        ++m_number;
        return Status::kLine;
      }
    }
  }
  const Status status = Next(m_line);
  line = m_line;
  return status;
}

}  // namespace kelvor::text
