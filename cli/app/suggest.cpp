#include "app/suggest.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/library.h"
#include "text/text.h"

namespace kelvor::cli {

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

const CLI::App* FindCommand(const CLI::App& app, const std::string& word) {
  for (const auto* command : app.get_subcommands({}))
    if (AsciiLowercase(command->get_name()) == AsciiLowercase(word)) return command;
  return nullptr;
}

std::string UnknownOptionMessage(const CLI::App& app, const CLI::App* command, int argc,
                                 const char* const* argv) {
  struct Known {
    std::string name;  // with its dashes
    bool takes_value;
  };
  std::vector<Known> known;
  for (const CLI::App* owner : {&app, command}) {
    if (owner == nullptr) continue;
    for (const CLI::Option* option : owner->get_options()) {
      const bool value = option->get_type_size_max() > 0;
      for (const auto& name : option->get_lnames()) known.push_back({"--" + name, value});
      for (const auto& name : option->get_snames()) known.push_back({"-" + name, value});
    }
  }
  const auto looksLikeOption = [](std::string_view arg) {
    if (arg.starts_with("--"))
      arg.remove_prefix(2);
    else if (arg.starts_with("-"))
      arg.remove_prefix(1);
    else
      return false;
    return !arg.empty() && std::isalpha(static_cast<unsigned char>(arg.front()));
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!looksLikeOption(arg)) continue;
    const std::string_view name = arg.substr(0, arg.find('='));
    const auto found =
        std::find_if(known.begin(), known.end(), [&](const Known& k) { return k.name == name; });
    if (found != known.end()) {
      if (found->takes_value && name.size() == arg.size()) ++i;
      continue;
    }
    // A suggestion only when it is close: two edits at most, and one for every three letters
    // (--zone is not a misspelt --lon).
    const std::size_t letters = name.size() - name.find_first_not_of('-');
    std::string best;
    std::size_t bestDistance = 3;
    for (const Known& k : known) {
      const std::size_t distance = EditDistance(AsciiLowercase(name), k.name);
      if (distance < bestDistance && distance * 3 <= letters) {
        bestDistance = distance;
        best = k.name;
      }
    }
    // The name as typed, escaped and cut short, so that it cannot move the cursor or flood the
    // terminal.
    const std::string shown = Echo(name);
    return "unknown option " + shown +
           (best.empty() ? std::string() : "; did you mean " + best + "?");
  }
  return {};
}

std::string FirstWord(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--data-dir" || arg == "--cof" || arg == "--format") {
      ++i;
      continue;
    }
    if (!arg.starts_with("-")) return std::string(arg);
  }
  return {};
}

std::string UnknownCommandMessage(const CLI::App& app, const std::string& word) {
  std::string best;
  std::size_t bestDistance = 3;
  for (const auto* command : app.get_subcommands({})) {
    const std::size_t distance = EditDistance(AsciiLowercase(word), command->get_name());
    if (distance == 0) return {};  // a real command whose options failed: CLI11 says why
    if (distance < bestDistance) {
      bestDistance = distance;
      best = command->get_name();
    }
  }
  if (best.empty()) return {};
  return "unknown command \"" + Echo(word) + "\"; did you mean \"" + best + "\"?";
}

}  // namespace kelvor::cli
