// What a command gets from the program, and how it registers itself.
//
// Every command lives in a file of its own under commands/: its options struct, a Run function
// and an Add<Name>Command that declares its subcommand to CLI11 and, when the command line
// chooses it, hands RunCli the action to run once parsing is complete. app/registry.cpp lists
// the Add functions, one line each.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

#include "base/io.h"
#include "core/library.h"
#include "format/records.h"
#include "geomag/point.h"

namespace kelvor::cli {

// Options every command takes; they may be given before or after the command's name. Commands
// read them when they run, after the whole command line was parsed.
struct GlobalOptions {
  std::string data_dir;
  std::string cof;
  std::string format = "text";
  bool strict = false;
  const CLI::Option* format_option = nullptr;

  DataSource Source() const { return {data_dir, cof}; }
  Format OutputFormat() const {
    return format == "csv" ? Format::kCsv : format == "json" ? Format::kJson : Format::kText;
  }
  // True when --format was given (a command that has no text form refuses an explicit text).
  bool FormatGiven() const { return format_option != nullptr && format_option->count() > 0; }
};

struct CommandContext {
  const Io& io;
  const GlobalOptions& global;
  std::function<int()>& action;  // set by the chosen command's callback
};

// Registers a subcommand on app.
using AddCommandFunction = void (*)(CLI::App& app, const CommandContext& context);

// Makes `run` with these options the action of `command` when the command line chooses it. The
// options live as long as the callback that holds them.
template <class Options>
void SetAction(CLI::App& command, const CommandContext& context, std::shared_ptr<Options> options,
               int (*run)(const CommandContext&, const Options&)) {
  command.callback([context, options, run] {
    context.action = [context, options, run] { return run(context, *options); };
  });
}

// Declares the subcommand `name` with a fresh Options whose values `run` gets when the command
// line chooses it; command receives the subcommand, for the command's own options.
template <class Options>
Options& AddSubcommand(CLI::App& app, const CommandContext& context, CLI::App*& command,
                       const std::string& name, const std::string& description,
                       int (*run)(const CommandContext&, const Options&)) {
  auto options = std::make_shared<Options>();
  command = app.add_subcommand(name, description);
  SetAction(*command, context, options, run);
  return *options;
}

}  // namespace kelvor::cli
