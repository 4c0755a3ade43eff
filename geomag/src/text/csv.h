// CSV input: one line split into cells, and a stream read line by line within a length limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::text {

// Splits one line of CSV (comma separated; a cell in double quotes may hold commas, and "" in it
// stands for one quote) into cells, with white space around unquoted cells and a trailing CR
// removed. False, with a message, for a quote that is not closed or text after a closing quote.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& cells, std::string& error);

// The text of line number lineNumber (counting from 1) of a CSV file: the first line without the
// UTF-8 byte-order mark some editors write in front of a file; other lines as they are.
std::string_view CsvLineText(std::string_view line, std::uint64_t lineNumber);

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
  // The same, as a view that stays valid until the next call: a line that lies whole in the read
  // buffer (nearly every one) is not copied.
  Status Next(std::string_view& line);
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
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
  // Not cleared: only bytes a read filled are looked at, so a short file touches only the pages
  // it fills (a process reads several files of a few kB).
  std::unique_ptr<char[]> m_buffer;
  std::string m_line;  // a line Next(std::string_view&) could not view in the buffer
  std::size_t m_begin = 0, m_end = 0;
  std::uint64_t m_number = 0;
  std::uint64_t m_bytesRead = 0;
  bool m_crPending = false;  // the last line ended in CR: a LF right after it belongs to it
  bool m_endedInCr = false;
};

}  // namespace kelvor::text
