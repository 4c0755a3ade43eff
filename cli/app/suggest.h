// Suggestions after a typo on the command line: the command or option the user probably meant.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvor::cli {

// Levenshtein distance.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The subcommand of app named `word`, in any case, or nullptr.
const CLI::App* FindCommand(const CLI::App& app, const std::string& word);

// "unknown option --versoin; did you mean --version?" for the first word of argv that looks like
// an option (a dash and a letter, two dashes and a letter) and is not one of app's options or
// those of `command`, or empty when there is none. The value after a known option that takes
// one is not looked at (a latitude "-inf" is the option's business), nor anything after "--".
std::string UnknownOptionMessage(const CLI::App& app, const CLI::App* command, int argc,
                                 const char* const* argv);

// "unknown command "feild"; did you mean "field"?" when word is close to one of app's commands
// (two edits at most) but is none of them; empty otherwise.
std::string UnknownCommandMessage(const CLI::App& app, const std::string& word);

// The first word of argv that is not an option or a global option's value.
std::string FirstWord(int argc, const char* const* argv);

}  // namespace kelvor::cli
