/*
 * Turns single values into CSV cells or JSON values and joins them into rows. The cell functions
 * do the quoting and escaping; RowWriter adds the keys, separators and line end, writing through a
 * bare pointer either into its own buffer, emptied into a string, or straight into a TextBuffer.
 * Records go through the same RowWriter as the field rows do. Text may wait in the writer until
 * End, which therefore has to close each row.
 */
#include "format/records.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include "text/shortest.h"

#include "kelvor/version.h"

namespace kelvor::format {

std::string JsonString(const std::string& text) {
  // Compact, with characters beyond ASCII left as they are. Bytes that are not valid UTF-8 are
  // replaced instead of making dump throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
namespace {

std::string CsvCell(std::string_view text) {
  // White space at either end is quoted: a reader trims it from unquoted cells.
  constexpr std::string_view kBlank = " \t\v\f";
  // One pass over the characters (find_first_of searches the set once for each of them).
  const bool special = std::any_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  // front and back must not be called on an empty text, hence the test before them; an empty cell
  // stays unquoted.
  const bool quote =
      special || (!text.empty() && (kBlank.find(text.front()) != std::string_view::npos ||
                                    kBlank.find(text.back()) != std::string_view::npos));
  if (!quote) return std::string(text);
  std::string cell = "\"";
  for (const char c : text) {
    // A quote inside the cell is doubled: a "b" becomes "a ""b""".
    if (c == '"') cell += '"';
    cell += c;
  }
  return cell + '"';
}

std::string JoinTexts(const std::vector<std::string>& texts) {
  std::string joined;
  for (const auto& text : texts) joined += (joined.empty() ? "" : "; ") + text;
  return joined;
}

std::string JsonArray(const std::vector<std::string>& texts) {
  std::string array = "[";
  // A size above 1 means that something already follows the bracket, so an empty list gives "[]".
  for (const auto& text : texts) array += (array.size() > 1 ? "," : "") + JsonString(text);
  return array + "]";
}

// The name for people, the key --model takes (null for a --cof file, which no key selects).
std::string JsonModel(const ModelInfo& model) {
  return "{\"name\":" + JsonString(model.name) +
         ",\"key\":" + (model.key.empty() ? std::string("null") : JsonString(model.key)) +
         ",\"epoch\":" + Shortest(model.epoch) + ",\"kelvor\":\"" KELVOR_VERSION_STRING "\"}";
}

}  // namespace

std::string TextCell(const std::string& text, Format format) {
  return format == Format::kJson ? JsonString(text) : CsvCell(text);
}

std::string TextsCell(const std::vector<std::string>& texts, Format format) {
  if (format == Format::kJson) return JsonArray(texts);
  return texts.size() == 1 ? CsvCell(texts.front()) : CsvCell(JoinTexts(texts));
}

std::string ModelCell(const ModelInfo& model, Format format) {
  return format == Format::kJson ? JsonModel(model) : CsvCell(ModelDescription(model));
}

void TextBuffer::reserve(std::size_t capacity) {
  // Grows but does not shrink. Growing moves the text to a new block, so pointers into the old one
  // no longer hold, and just the first m_size characters are carried over.
  if (capacity <= m_capacity) return;
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  std::copy_n(m_data.get(), m_size, data.get());
  m_data = std::move(data);
  m_capacity = capacity;
}

// Room a row writer asks a TextBuffer for at a time: what a number with its key needs, many times.
constexpr std::size_t kTextRoom = 1024;

RowWriter::RowWriter(std::string& out, Format format)
    : m_string(&out), m_json(format == Format::kJson), m_p(m_buffer), m_end(std::end(m_buffer)) {}

RowWriter::RowWriter(TextBuffer& out, Format format)
    : m_text(&out), m_json(format == Format::kJson), m_p(out.Room(kTextRoom)), m_end(out.End()) {}

// Nothing is checked against m_end here: there must already be room for the key and four more
// characters.
void RowWriter::BeginJson(std::string_view key) {
  *m_p++ = m_first ? '{' : ',';
  *m_p++ = '"';
  // Keys are the program's own identifiers (letters, digits, '_'): nothing to escape.
  m_p = std::copy(key.begin(), key.end(), m_p);
  *m_p++ = '"';
  *m_p++ = ':';
  m_first = false;
}

// After this the writer can go on at m_p. For a TextBuffer, m_end is fetched again because the new
// room may lie in another block.
void RowWriter::Flush() {
  if (m_string != nullptr) {
    m_string->append(m_buffer, m_p);
    m_p = m_buffer;
  } else {
    m_text->Extend(m_p);
    m_p = m_text->Room(kTextRoom);
    m_end = m_text->End();
  }
}

// What was written before must be handed over first, or the long text would land ahead of it. For
// a TextBuffer, Extend comes before Room so that those characters count as used, and the extra
// kTextRoom leaves space for the cells that follow.
void RowWriter::FormattedLong(std::string_view text) {
  if (m_string != nullptr) {
    Flush();
    *m_string += text;
  } else {
    m_text->Extend(m_p);
    m_p = std::copy(text.begin(), text.end(), m_text->Room(text.size() + kTextRoom));
    m_end = m_text->End();
  }
}

void RowWriter::End() {
  if (m_json) {
    // A row without any entry has not had its opening brace yet, and so becomes "{}".
    if (m_first) *m_p++ = '{';
    *m_p++ = '}';
  }
  *m_p++ = '\n';
  if (m_string != nullptr)
    Flush();
  else
    m_text->Extend(m_p);  // the room beyond stays the writer's for the next row
  // Lets the same writer begin another row, with a brace and not a comma.
  m_first = true;
}

namespace {

// Appends one record as a CSV row or a JSON line.
void AppendRecord(std::string& out, const Record& record, Format format) {
  RowWriter row(out, format);
  for (const auto& entry : record) {
    // A double goes to the writer as a number; every other kind is first made into a finished cell
    // in the row's format.
    struct Visitor {
      RowWriter& row;
      std::string_view key;
      Format format;
      void operator()(double v) const { row.Number(key, v); }
      void operator()(std::int64_t v) const { row.Formatted(key, std::to_string(v)); }
      void operator()(const std::string& v) const { row.Formatted(key, TextCell(v, format)); }
      void operator()(const std::vector<std::string>& v) const {
        row.Formatted(key, TextsCell(v, format));
      }
      void operator()(const ModelInfo& v) const { row.Formatted(key, ModelCell(v, format)); }
      void operator()(NoValue) const { row.Formatted(key, NoValueCell(format)); }
    };
    std::visit(Visitor{row, entry.key, format}, entry.value);
  }
  row.End();
}

}  // namespace

std::string_view NoValueCell(Format format) {
  return format == Format::kJson ? "null" : "";
}

// The comma inside means that CsvCell always quotes this text in a CSV row.
std::string ModelDescription(const ModelInfo& model) {
  return model.name + " (epoch " + Shortest(model.epoch) + ", Kelvor " + KELVOR_VERSION_STRING +
         ")";
}

// The keys are joined as they are, without quoting, so they must not contain commas or quotes.
std::string CsvHeader(const Record& record) {
  std::string row;
  for (const auto& entry : record) {
    if (!row.empty()) row += ',';
    row += entry.key;
  }
  return row + '\n';
}

std::string CsvRow(const Record& record) {
  std::string row;
  AppendRecord(row, record, Format::kCsv);
  return row;
}

std::string JsonLine(const Record& record) {
  std::string line;
  AppendRecord(line, record, Format::kJson);
  return line;
}

}  // namespace kelvor::format
