// Turns a page of docs/cli/ into the Markdown that go-md2man makes a manual page of.
//
// A page starts with its title, "# kelvor-cli-field(1)", and has the sections of a manual page as
// "## NAME", "## SYNOPSIS", ...; it is written to be read as it is, too. The manual page gets
// the title as go-md2man's title block ("% KELVOR-CLI-FIELD 1 ..."), the links' texts without
// their targets (a Markdown file name means nothing in man), and no pictures. Two forms that
// go-md2man renders wrongly are refused with the line, so that a page cannot give a broken
// manual page: a code block right after a list (it is run into the list's last item as one
// paragraph) and a code line that starts with '.' or '\'' (troff reads it as a request). A
// table wider than a terminal becomes a list (see TableForMan).
//
// Usage: make_man_source PAGE.md OUTPUT.md VERSION DATE
// (DATE as the page's footer shows it, "January 2027")
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool IsListItem(const std::string& line) {
  static const std::regex item(R"(^(- |\* |[0-9]+\. ))");
  return std::regex_search(line, item);
}

// [text](target) -> text, unless the target is a web address, which a reader can use.
std::string DropFileLinks(const std::string& line) {
  static const std::regex link(R"(\[([^\]]*)\]\((?!https?:)[^)]*\))");
  return std::regex_replace(line, link, "$1");
}

// The cells of a table row, "| a | b \| c |" -> {"a", "b | c"}.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (row[i] == '|') {
      const auto first = cell.find_first_not_of(' ');
      const auto last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// go-md2man sets a table's columns as wide as their longest cell, without wrapping: a table wider
// than a terminal of 80 columns becomes a list, one item per row: "first cell: second cell", or
// with more columns "first cell: heading value; heading value".
std::vector<std::string> TableForMan(const std::vector<std::string>& rows) {
  std::size_t widest = 0;  // in characters: UTF-8 bytes that do not continue one
  for (const auto& row : rows)
    widest =
        std::max(widest, static_cast<std::size_t>(std::count_if(
                             row.begin(), row.end(), [](char c) { return (c & 0xC0) != 0x80; })));
  if (widest <= 80 || rows.size() < 2) return rows;
  const std::vector<std::string> headings = Cells(rows[0]);
  std::vector<std::string> items;
  for (std::size_t r = 2; r < rows.size(); ++r) {
    const std::vector<std::string> cells = Cells(rows[r]);
    if (cells.empty()) continue;
    std::string item = "- " + cells[0] + ":";
    bool first = true;
    for (std::size_t c = 1; c < cells.size(); ++c) {
      if (cells[c].empty()) continue;
      item += first ? " " : "; ";
      first = false;
      if (cells.size() > 2 && c < headings.size()) item += headings[c] + " ";
      item += cells[c];
    }
    items.push_back(item);
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_man_source PAGE.md OUTPUT.md VERSION DATE\n";
    return 2;
  }
  const std::string page = argv[1];
  std::ifstream in(page);
  if (!in) {
    std::cerr << page << ": cannot be read\n";
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  static const std::regex title(R"(^# ([a-z0-9-]+)\(([1-8])\)$)");
  std::smatch m;
  if (lines.empty() || !std::regex_match(lines[0], m, title)) {
    std::cerr << page << ":1: the first line must be the title, as \"# kelvor-cli-field(1)\"\n";
    return 1;
  }
  std::string name = m[1];
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::ostringstream out;
  out << "% " << name << ' ' << m[2] << " \"" << argv[4] << "\" \"Kelvor " << argv[3]
      << "\" \"Kelvor Manual\"\n";

  // The page's lines as the manual page gets them, each with the page's line it comes from.
  struct Line {
    std::size_t number;
    std::string text;
  };
  std::vector<Line> body;
  static const std::regex picture(R"(^!\[[^\]]*\]\([^)]*\)\s*$)");
  bool in_code = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("```")) in_code = !in_code;
    if (in_code || line.starts_with("```")) {
      body.push_back({i + 1, line});
      continue;
    }
    if (std::regex_match(line, picture)) continue;
    if (line.starts_with('|')) {
      std::size_t end = i;
      while (end < lines.size() && lines[end].starts_with('|')) ++end;
      std::vector<std::string> rows(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                    lines.begin() + static_cast<std::ptrdiff_t>(end));
      for (std::string& row : rows) row = DropFileLinks(row);
      for (std::string& row : TableForMan(rows)) body.push_back({i + 1, row});
      i = end - 1;
      continue;
    }
    body.push_back({i + 1, DropFileLinks(line)});
  }
  if (in_code) {
    std::cerr << page << ": a code block is not closed\n";
    return 1;
  }

  in_code = false;
  bool in_list = false;  // the last text outside a code block belongs to a list item
  int errors = 0;
  for (const auto& [number, line] : body) {
    const auto fail = [&, number = number](const char* why) {
      std::cerr << page << ':' << number << ": " << why << '\n';
      ++errors;
    };
    if (line.starts_with("```")) {
      if (!in_code && in_list) fail("a code block right after a list; put a sentence between them");
      in_code = !in_code;
    } else if (in_code) {
      if (line.starts_with('.') || line.starts_with('\''))
        fail("a code line that starts with '.' or '\\'' (troff would read it as a request)");
    } else if (IsListItem(line)) {
      in_list = true;
    } else if (!line.empty() && line[0] != ' ') {
      in_list = false;
    }
    out << line << '\n';
  }
  if (errors > 0) return 1;
  std::ofstream file(argv[2], std::ios::binary);
  file << out.str();
  file.close();
  if (!file) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
