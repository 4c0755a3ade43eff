// kelvor-cli's manual: every command that --help lists has its page in docs/cli/ and the manual
// page the build makes of it, the program's page lists them all, no page is left of a command
// that is gone, and man renders every page without a warning and without Markdown left in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli_test_support.h"

namespace kelvor::cli {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunCli;

const fs::path kPages = fs::path(KELVOR_DOCS_DIR) / "cli";
const fs::path kManPages = KELVOR_MAN_DIR;

// The commands of kelvor-cli --help: the lines of its "Subcommands:" list, "  name   text".
std::set<std::string> CommandsOfHelp() {
  const auto help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  std::set<std::string> commands;
  std::istringstream lines(help.out);
  bool in_list = false;
  const std::regex entry(R"(^  ([a-z][a-z-]*)\s)");
  for (std::string line; std::getline(lines, line);) {
    if (line == "Subcommands:") {
      in_list = true;
    } else if (in_list && line.empty()) {
      break;
    } else if (std::smatch m; in_list && std::regex_search(line, m, entry)) {
      commands.insert(m[1]);
    }
  }
  return commands;
}

// man -l PAGE as a reader sees it, 80 columns wide, with troff's warnings on standard error.
test::RunResult Man(const fs::path& page) {
  ::setenv("MANWIDTH", "80", 1);
  return test::RunProgram("/usr/bin/man", {"man", "--warnings", "-E", "UTF-8", "-l", page}, "");
}

TEST(Manual, every_command_has_its_page_and_manual_page_and_the_programs_page_lists_it) {
  const auto commands = CommandsOfHelp();
  ASSERT_GE(commands.size(), 10u) << "kelvor-cli --help lists no commands that this test reads";
  const std::string overview = ReadFile(kPages / "kelvor-cli.md");
  for (const auto& command : commands) {
    const std::string name = "kelvor-cli-" + command;
    const std::string page = ReadFile(kPages / (name + ".md"));
    EXPECT_TRUE(page.starts_with("# " + name + "(1)\n"))
        << "docs/cli/" << name << ".md is missing or does not begin with its title";
    EXPECT_NE(page.find("\n" + name + " - "), std::string::npos)
        << "docs/cli/" << name << ".md has no NAME line \"" << name << " - ...\"";
    EXPECT_TRUE(fs::is_regular_file(kManPages / (name + ".1")))
        << "the build made no manual page " << name << ".1";
    EXPECT_NE(overview.find("[" + name + "(1)](" + name + ".md)"), std::string::npos)
        << "docs/cli/kelvor-cli.md does not list " << name << "(1)";
  }
  for (const auto& entry : fs::directory_iterator(kPages)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with("kelvor-cli-")) continue;
    const std::string command = file.substr(11, file.size() - 11 - 3);
    EXPECT_TRUE(commands.contains(command)) << "docs/cli/" << file << " names no command";
  }
}

TEST(Manual, man_renders_every_page_cleanly) {
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(kManPages)) {
    if (entry.path().extension() != ".1") continue;
    ++pages;
    const std::string name = entry.path().stem().string();
    const auto man = Man(entry.path());
    ASSERT_EQ(man.status, 0) << "man -l " << entry.path() << ": " << man.err;
    // troff cannot break a long code word or command line; everything else is a fault.
    std::istringstream warnings(man.err);
    for (std::string line; std::getline(warnings, line);)
      EXPECT_NE(line.find("cannot adjust line"), std::string::npos) << name << ": " << line;
    EXPECT_NE(man.out.find("\nNAME\n"), std::string::npos) << name;
    EXPECT_NE(man.out.find("\nSYNOPSIS\n"), std::string::npos) << name;
    EXPECT_NE(man.out.find("\nSEE ALSO\n"), std::string::npos) << name;
    for (const char* markdown : {"```", "](", "\n#", "% KELVOR", "![", "|---"})
      EXPECT_EQ(man.out.find(markdown), std::string::npos)
          << name << ".1 still holds the Markdown " << markdown;
  }
  EXPECT_GT(pages, 0) << "no manual page in " << kManPages;
}

}  // namespace
}  // namespace kelvor::cli
