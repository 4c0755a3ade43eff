// Golden outputs of kelvor-cli: a fixed set of invocations (tests/cli/golden/cases.txt) whose
// standard output, standard error and exit status must stay byte for byte what was recorded in
// tests/cli/golden/expected/<case>.txt. Every case runs with LC_ALL=C, a fixed date and
// `--data-dir` set to the build's bin directory, so the outputs do not depend on the machine,
// the locale or today's date.
//
// A change that alters outputs on purpose (numbers in their last digits, a reworded message)
// records them again, and the diff of expected/ shows what changed:
//
//   KELVOR_GOLDEN_UPDATE=1 ctest --preset release -R Golden
//
// cases.txt holds one case a line: `name | arguments | options`. Arguments are split at blanks;
// "double quotes" (with \" and \\ inside) and 'single quotes' keep blanks and quotes. In
// arguments and outputs, <DATA> is the build's bin directory (WMM.COF, EGM9615.BIN, models/),
// <FIXTURES> is tests/cli/golden and <TMP> a fresh directory of the case. `--data-dir <DATA>`
// comes first unless the case gives its own --data-dir. Options, separated by blanks:
// `stdin=FILE` (from <FIXTURES>) and `show=NAME`, which appends <TMP>/NAME (or its absence)
// to the record, for outputs written to files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace kelvor::cli {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::WriteFile;

const std::string kGoldenDir = KELVOR_GOLDEN_DIR;

struct GoldenCase {
  std::string name;
  std::string line;  // as written in cases.txt, for messages
  std::vector<std::string> args;
  std::string stdinFile;           // relative to the fixtures directory; empty: no input
  std::vector<std::string> shown;  // files in the case's directory added to the record
};

// Names a case in test listings (the default would print its bytes).
void PrintTo(const GoldenCase& golden, std::ostream* out) {
  *out << golden.name;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits at blanks outside quotes; "..." takes \" and \\ as escapes, '...' takes nothing.
std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;  // the open quote, or 0
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else if (quote == '"' && c == '\\' && i + 1 < text.size())
        word += text[++i];
      else
        word += c;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '"' || c == '\'')
        quote = c;
      else
        word += c;
    }
  }
  if (quote != 0) throw std::runtime_error("unclosed quote");
  if (inWord) words.push_back(word);
  return words;
}

GoldenCase ParseCase(const std::string& line) {
  const std::string text = line + " ";  // a case without arguments ends in " |"
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t bar; (bar = text.find(" | ", start)) != std::string::npos; start = bar + 3)
    fields.push_back(Trim(text.substr(start, bar - start)));
  fields.push_back(Trim(text.substr(start)));
  if (fields.size() < 2 || fields.size() > 3) throw std::runtime_error("not name | args | opts");
  GoldenCase golden{fields[0], line, SplitWords(fields[1]), {}, {}};
  for (const char c : golden.name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      throw std::runtime_error("a case name holds letters, digits and _ only");
  for (const auto& option : fields.size() == 3 ? SplitWords(fields[2]) : std::vector<std::string>{})
    if (option.starts_with("stdin="))
      golden.stdinFile = option.substr(6);
    else if (option.starts_with("show="))
      golden.shown.push_back(option.substr(5));
    else
      throw std::runtime_error("unknown option " + option);
  return golden;
}

std::vector<GoldenCase> LoadCases() {
  std::ifstream file(kGoldenDir + "/cases.txt");
  std::vector<GoldenCase> cases;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    if (Trim(line).empty() || Trim(line).starts_with('#')) continue;
    try {
      cases.push_back(ParseCase(line));
    } catch (const std::exception& e) {
      throw std::runtime_error("cases.txt line " + std::to_string(number) + ": " + e.what());
    }
  }
  return cases;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The places a case's arguments and outputs name, with their placeholders.
struct Places {
  std::vector<std::pair<std::string, std::string>> pairs;  // placeholder, path

  std::string Fill(std::string text) const {
    for (const auto& [placeholder, path] : pairs) ReplaceAll(text, placeholder, path);
    return text;
  }
  // Paths back to placeholders, the canonical form of each path too.
  std::string Mask(std::string text) const {
    for (const auto& [placeholder, path] : pairs) {
      ReplaceAll(text, path, placeholder);
      std::error_code ec;
      const std::string canonical = fs::canonical(path, ec).string();
      if (!ec) ReplaceAll(text, canonical, placeholder);
    }
    return text;
  }
};

// One section of a record: a title, the byte count and the bytes, ended by a line end.
std::string Section(const std::string& title, const std::string& bytes) {
  std::string text = title + " (" + std::to_string(bytes.size()) + " bytes):\n" + bytes;
  if (!bytes.empty() && !bytes.ends_with('\n')) text += '\n';
  return text;
}

// Runs a case and writes down what it did, paths masked.
std::string RecordCase(const GoldenCase& golden) {
  TempDir tmp;
  const Places places{{{"<TMP>", tmp.path().string()},
                       {"<DATA>", fs::path(test::kCliPath).parent_path().string()},
                       {"<FIXTURES>", kGoldenDir}}};
  std::vector<std::string> argv = {test::kCliPath};
  bool ownDataDir = false;
  for (const auto& arg : golden.args) ownDataDir |= arg.starts_with("--data-dir");
  if (!ownDataDir) argv.insert(argv.end(), {"--data-dir", places.Fill("<DATA>")});
  for (const auto& arg : golden.args) argv.push_back(places.Fill(arg));
  const std::string input =
      golden.stdinFile.empty() ? "" : ReadFile(kGoldenDir + "/" + golden.stdinFile);
  const auto result = RunProgram(test::kCliPath, argv, input);
  // Byte counts are of the masked text, which is the same on every machine.
  std::string record = "exit status " + std::to_string(result.status) + "\n" +
                       Section("stdout", places.Mask(result.out)) +
                       Section("stderr", places.Mask(result.err));
  for (const auto& name : golden.shown) {
    const std::string path = tmp / name;
    record += fs::exists(path) ? Section("file " + name, places.Mask(ReadFile(path)))
                               : "file " + name + ": not written\n";
  }
  return record;
}

// The lines that differ, numbered, at most a screenful.
std::string LineDiff(const std::string& expected, const std::string& actual) {
  const auto want = test::Lines(expected), got = test::Lines(actual);
  std::ostringstream diff;
  int shown = 0;
  for (std::size_t i = 0; i < std::max(want.size(), got.size()) && shown < 12; ++i) {
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    if (w != nullptr && g != nullptr && *w == *g) continue;
    ++shown;
    diff << "line " << i + 1 << ":\n";
    diff << "  expected: " << (w != nullptr ? *w : "(none)") << "\n";
    diff << "  actual:   " << (g != nullptr ? *g : "(none)") << "\n";
  }
  if (shown == 0) diff << "(the same lines; line ends or the last byte differ)\n";
  return diff.str();
}

class Golden : public ::testing::TestWithParam<GoldenCase> {
 protected:
  static void SetUpTestSuite() { ::setenv("LC_ALL", "C", 1); }
};

TEST_P(Golden, output_is_unchanged) {
  const GoldenCase& golden = GetParam();
  const std::string path = kGoldenDir + "/expected/" + golden.name + ".txt";
  const std::string actual = RecordCase(golden);
  const char* update = std::getenv("KELVOR_GOLDEN_UPDATE");
  if (update != nullptr && std::string(update) == "1") {
    WriteFile(path, actual);
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path << " is missing; record it with KELVOR_GOLDEN_UPDATE=1";
  const std::string expected = ReadFile(path);
  EXPECT_TRUE(expected == actual) << "case " << golden.line << "\n" << LineDiff(expected, actual);
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvor::cli
