// The commands of kelvor-cli, one Add function each (see commands/command.h); app/registry.cpp
// lists them.
#pragma once

#include "commands/command.h"

namespace kelvor::cli {

// Declares the registration functions that build the command line, with the one signature of
// AddCommandFunction so that a table can hold them. RunCheckModel and RunContourCommand show the
// path: registering stores a callback, parsing sets context.action, and the work starts when that
// action is called. The callbacks copy the context's references, so what they refer to must
// outlive parsing and the action.
void AddDeclinationCommand(CLI::App& app, const CommandContext& context);
void AddFieldCommand(CLI::App& app, const CommandContext& context);
void AddGeoidCommand(CLI::App& app, const CommandContext& context);
void AddUtmCommand(CLI::App& app, const CommandContext& context);
void AddBatchCommand(CLI::App& app, const CommandContext& context);
void AddModelsCommand(CLI::App& app, const CommandContext& context);
void AddCheckModelCommand(CLI::App& app, const CommandContext& context);
void AddGridCommand(CLI::App& app, const CommandContext& context);
void AddMapCommand(CLI::App& app, const CommandContext& context);
void AddContourCommand(CLI::App& app, const CommandContext& context);
void AddDiagramCommand(CLI::App& app, const CommandContext& context);
void AddPolesCommand(CLI::App& app, const CommandContext& context);
void AddBearingCommand(CLI::App& app, const CommandContext& context);
void AddSeriesCommand(CLI::App& app, const CommandContext& context);

}  // namespace kelvor::cli
