// A command line parsed with its one command alone declared gives what it gives with every
// command: the same output, messages and status, for lines that take the short way and lines that
// must not; and every command takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/app.h"
#include "cli_test_support.h"

namespace kelvor::cli {
namespace {

// Every command --help lists takes the short way, by its name and in capitals.
TEST(Registry, every_command_is_parsed_alone_when_the_line_names_it) {
  const std::string help = test::RunCli({"--help"}).out;
  std::istringstream lines(help.substr(help.find("Subcommands:\n") + 13));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");)
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  ASSERT_NE(std::find(names.begin(), names.end(), "field"), names.end()) << help;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& word : {name, upper}) {
      const char* argv[] = {kProgram, word.c_str(), "--help"};
      EXPECT_NE(SoleCommand(3, argv), nullptr);
    }
  }
}

struct Outcome {
  int status;
  std::string out, err;
  bool operator==(const Outcome&) const = default;
};

Outcome RunLine(const std::vector<std::string>& args, bool every) {
  std::vector<const char*> argv{kProgram};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in;
  std::ostringstream out, err;
  const int argc = static_cast<int>(argv.size());
  const int status = every ? RunCliDeclaringEveryCommand(argc, argv.data(), {in, out, err})
                           : RunCli(argc, argv.data(), {in, out, err});
  return {status, out.str(), err.str()};
}

// Lines that name one command (in any case, after global options) take the short way; lines
// whose other words name commands (a value, a second command), or that have no command, do not.
// Either way, and when the short way is refused (a typo, a missing value, help), the line gives
// the same output, messages and status as with every command declared.
TEST(Registry, a_line_gives_the_same_with_one_command_declared_as_with_all) {
  struct Case {
    std::vector<std::string> line;
    bool sole;  // SoleCommand names a command
  };
  const Case kCases[] = {
      {{"field", "--lat", "39.9", "--lon", "116.3", "--date", "2026-01-01"}, true},
      {{"--format", "json", "FIELD", "--lat", "39.9", "--lon", "116.3", "--date", "2026-01-01"},
       true},
      {{"--data-dir", "field", "geoid", "--lat", "10", "--lon", "20"}, false},
      {{"utm", "--lat", "10", "--lon", "20", "--format", "csv"}, true},
      {{"field", "--lat", "91", "--lon", "0"}, true},
      {{"field", "--lat", "10", "--lon", "0", "--model", "grid"}, false},
      {{"field", "grid", "--lat", "10", "--lon", "0"}, false},
      {{"field", "--lat", "10", "--lon"}, true},
      {{"field", "--latt", "10"}, true},
      {{"fied", "--lat", "10"}, false},
      {{"field", "--help"}, true},
      {{"--version"}, false},
      {{"geoid", "--lat", "10", "--lon", "20", "--format", "geotiff"}, true},
  };
  for (const Case& c : kCases) {
    std::string shown;
    for (const auto& a : c.line) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<const char*> argv{kProgram};
    for (const std::string& a : c.line) argv.push_back(a.c_str());
    EXPECT_EQ(SoleCommand(static_cast<int>(argv.size()), argv.data()) != nullptr, c.sole);
    EXPECT_EQ(RunLine(c.line, false), RunLine(c.line, true));
  }
}

}  // namespace
}  // namespace kelvor::cli
