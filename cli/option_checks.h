// CLI11 validators and options shared by the commands. Each validator parses the option's text
// the way the command will and returns the parser's message when the text is malformed (a usage
// error).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "parse.h"

namespace kelvor::cli {

inline CLI::Validator CoordinateCheck(Axis axis) {
  return CLI::Validator([axis](std::string& text) { return ParseCoordinate(text, axis).error; },
                        "");
}

inline CLI::Validator NumberCheck(std::string what) {
  return CLI::Validator([what](std::string& text) { return ParseNumber(text, what).error; }, "");
}

inline CLI::Validator DateCheck() {
  return CLI::Validator(
      [](std::string& text) {
        const DateResult date = ParseDate(text);
        return date.malformed ? date.error : std::string();
      },
      "");
}

inline CLI::Validator MonthCheck() {
  return CLI::Validator(
      [](std::string& text) {
        const DateResult month = ParseMonth(text);
        return month.malformed ? month.error : std::string();
      },
      "");
}

// --threads N of the commands that work on many points (batch, grid, map); 0 stays "one per core".
inline void AddThreadsOption(CLI::App& command, unsigned& threads) {
  command.add_option("--threads", threads, "Worker threads (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
}

}  // namespace kelvor::cli
