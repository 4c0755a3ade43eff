// Machine output: records as CSV rows or JSON objects.
//
// CSV and JSON carry numbers in the shortest form that reads back to the same double. A record
// is an ordered list of named values; its CSV header row is its key names, so a CSV file and the
// JSON objects of the same results name their columns alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geomag/point.h"
#include "text/shortest.h"
#include "text/text.h"

namespace kelvor::format {

using namespace geomag;
using namespace text;

// Text as a JSON string, quotes included; bytes that are not UTF-8 (a model name read from a
// file) become U+FFFD instead of making the output invalid.
std::string JsonString(const std::string& text);

enum class Format { kText, kCsv, kJson };

// "WMM-2010 (epoch 2010, Kelvor 1.0.0)": how a result was made, in one cell.
std::string ModelDescription(const ModelInfo& model);

// A value a result does not have: JSON null, an empty CSV cell.
struct NoValue {};

// Values a record can hold. A ModelInfo is an object {name, key, epoch, kelvor} in JSON and
// ModelDescription's text in CSV; a list of texts is a JSON array and one CSV cell of texts
// joined by "; ".
using Value =
    std::variant<double, std::int64_t, std::string, std::vector<std::string>, ModelInfo, NoValue>;

// The output form of NoValue: "null" in JSON, nothing in CSV.
std::string_view NoValueCell(Format format);

struct Entry {
  std::string_view key;
  Value value;
};
using Record = std::vector<Entry>;

// The output form of a value that is not a number: a text as a CSV cell (quoted when it must be)
// or a JSON string; a list of texts as one CSV cell of them joined by "; " or a JSON array; a
// model as a CSV cell of ModelDescription or a JSON object {name, key, epoch, kelvor}.
std::string TextCell(const std::string& text, Format format);
std::string TextsCell(const std::vector<std::string>& texts, Format format);
std::string ModelCell(const ModelInfo& model, Format format);

// A text that grows by rows a RowWriter writes into it in place, with no copy from a buffer of
// the writer's own: a batch's chunk of rows. The bytes beyond size() are not initialised.
class TextBuffer {
 public:
  std::string_view View() const { return {m_data.get(), m_size}; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  void clear() { m_size = 0; }
  void reserve(std::size_t capacity);
  // At least `room` bytes of free room at the end; returns where it starts (its end is End()).
  char* Room(std::size_t room) {
    if (m_capacity - m_size < room) reserve(std::max(m_size + room, 2 * m_capacity));
    return m_data.get() + m_size;
  }
  char* End() { return m_data.get() + m_capacity; }
  // The text now ends at end, within the room.
  void Extend(const char* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }

 private:
  std::unique_ptr<char[]> m_data;
  std::size_t m_size = 0, m_capacity = 0;
};

// Writes one CSV row or JSON object, value after value, at the end of a caller's text, and its
// line end with End(). Into a std::string, separators, keys and numbers are gathered in a small
// buffer of its own and appended in pieces, so that a row of numbers costs a few appends; into a
// TextBuffer they are written in place (a batch writes millions of rows).
class RowWriter {
 public:
  RowWriter(std::string& out, Format format);
  RowWriter(TextBuffer& out, Format format);
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  // In the shortest form that reads back, in CSV and JSON alike; a value that is not finite (an
  // undefined uncertainty or rate) has no value: JSON null, an empty CSV cell.
  void Number(std::string_view key, double value) {
    Begin(key);
    if (!std::isfinite(value)) return NoNumber();
    m_p = WriteShortest(m_p, value);
  }
  // A value already in its output form (TextCell, TextsCell, ModelCell). A short text (a
  // number's, a model's) joins the numbers in the buffer; a long one goes after them.
  void Formatted(std::string_view key, std::string_view text) {
    Begin(key);
    if (text.empty()) return;  // an empty CSV cell: no call to copy nothing
    if (static_cast<std::size_t>(m_end - m_p) >= text.size()) {
      std::memcpy(m_p, text.data(), text.size());
      m_p += text.size();
    } else {
      FormattedLong(text);
    }
  }
  // The same, from the digits of the decimal text the number was read from (see WriteShortest).
  void Number(std::string_view key, double value, const DecimalText& text) {
    Begin(key);
    if (!std::isfinite(value)) return NoNumber();
    m_p = WriteShortest(m_p, value, text);
  }
  // The same, from its digits worked out before (FindShortest).
  void Number(std::string_view key, double value, const ShortestDigits& digits) {
    Begin(key);
    if (!std::isfinite(value)) return NoNumber();
    m_p = WriteShortest(m_p, value, digits);
  }
  // A number WriteShortest wrote before, `length` bytes at text, whose buffer has kShortestRoom
  // bytes (copied whole, a fixed size, as the number's own text would be written).
  void Written(std::string_view key, const char* text, std::size_t length) {
    Begin(key);
    std::memcpy(m_p, text, kShortestRoom);
    m_p += length;
  }
  void End();  // closes the row; the writer may start the next one

 private:
  // The separator (and in JSON the key) in front of a value, with room for WriteShortest after
  // it. Inline, as Number and Formatted: a batch row has 33 cells, millions of rows.
  void Begin(std::string_view key) {
    // Room for the key with its punctuation (5 characters) and what WriteShortest may write.
    if (static_cast<std::size_t>(m_end - m_p) < key.size() + 5 + kShortestRoom) Flush();
    if (m_json) {
      BeginJson(key);
    } else {
      if (!m_first) *m_p++ = ',';
      m_first = false;
    }
  }
  void BeginJson(std::string_view key);
  // "null" in JSON, nothing in CSV (Begin left room for it).
  void NoNumber() {
    if (m_json) m_p = std::copy_n("null", 4, m_p);
  }
  void FormattedLong(std::string_view text);
  void Flush();

  std::string* m_string = nullptr;  // the text written to: one of these
  TextBuffer* m_text = nullptr;
  bool m_json;
  bool m_first = true;
  char m_buffer[512];  // for a std::string
  char* m_p;           // where the next character goes
  char* m_end;         // the end of the room there
};

// The header row (key names) and one data row, each with its line end.
std::string CsvHeader(const Record& record);
std::string CsvRow(const Record& record);
// One JSON object on one line, keys in the record's order, with its line end.
std::string JsonLine(const Record& record);

}  // namespace kelvor::format
