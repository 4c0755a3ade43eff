// The commands of kelvor-cli, in the order --help lists them.
#pragma once

#include <span>

#include "commands/command.h"

namespace kelvor::cli {

std::span<const AddCommandFunction> Commands();

}  // namespace kelvor::cli
