// The commands of kelvor-cli, in the order --help lists them.
#pragma once

#include <span>
#include <string_view>

#include "commands/command.h"

namespace kelvor::cli {

struct CommandEntry {
  std::string_view name;  // the name its Add function declares
  AddCommandFunction add;
};

std::span<const CommandEntry> Commands();

}  // namespace kelvor::cli
