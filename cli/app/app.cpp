#include "app/app.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "app/registry.h"
#include "app/suggest.h"
#include "base/report.h"
#include "commands/command.h"
#include "commands/output_check.h"
#include "kelvor_version.h"
#include "run/fd_streams.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

void Describe(CLI::App& app) {
  app.fallthrough();
  // Usage errors in the program's own words, one line: what is wrong and with which option.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string(kProgram) + ": error: " + EscapeText(e.what()) + " (see --help)\n";
  });
  app.require_subcommand(1);
  // Command names match in any case (FIELD runs field); the subcommands added later inherit it.
  app.ignore_case();
  app.set_version_flag("--version", std::string(kProgram) + " " + KELVOR_VERSION);
  app.footer(
      "Coordinates: decimal degrees (north and east positive) or degrees, minutes and seconds "
      "with a hemisphere letter; quote forms with spaces or quotes: --lat \"33 54 S\".\n"
      "Exit status: 0 ok, 1 failed computation, data or output, 2 usage error, 130/143 stopped "
      "by SIGINT/SIGTERM, 141 standard output closed by its reader.");
}

void AddGlobalOptions(CLI::App& app, GlobalOptions& global) {
  app.add_option("--data-dir", global.data_dir,
                 "Directory of WMM.COF, models/ and EGM9615.BIN (default: the program's "
                 "directory)")
      ->type_name("DIR");
  app.add_option("--cof", global.cof,
                 "Coefficient file to use for every date instead of the shipped models (valid "
                 "from its epoch for 5 years; not self-checked: see check-model)")
      ->type_name("FILE");
  global.format_option =
      app.add_option("--format", global.format,
                     "Output: text (for people), csv or json; grid also geotiff or netcdf")
          ->type_name("FORMAT")
          ->check(CLI::IsMember({"text", "csv", "json", "geotiff", "netcdf"}));
  app.add_flag("--strict", global.strict,
               "Treat warnings (date outside the model, weak horizontal field) as errors");
}

// The exit status of a command line CLI11 refused, after saying why: a command or option that
// is close to one the user probably meant is named.
int ReportParseError(const CLI::App& app, const CLI::ParseError& e, int argc,
                     const char* const* argv, const Io& io) {
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    app.exit(e, io.out, io.err);  // --help, --version
    return kExitOk;
  }
  const std::string word = FirstWord(argc, argv);
  if (app.get_subcommands().empty() && !word.empty()) {
    if (const std::string unknown = UnknownCommandMessage(app, word); !unknown.empty()) {
      PrintError(io, unknown + " (see --help)");
      return kExitUsage;
    }
  }
  if (const std::string unknown = UnknownOptionMessage(app, FindCommand(app, word), argc, argv);
      !unknown.empty()) {
    PrintError(io, unknown + " (see --help)");
    return kExitUsage;
  }
  app.exit(e, io.out, io.err);
  return kExitUsage;
}

// Declares the global options and the commands (only `only` when given), parses the command
// line and runs it. With `only`, a command line CLI11 does not take (help and --version
// included) is nullopt, and nothing was written.
std::optional<int> ParseAndRun(int argc, const char* const* argv, Io io, const CommandEntry* only) {
  CLI::App app{
      "Kelvor's magnetic field calculator: the World Magnetic Model at any point, date and "
      "height, for one point or a whole CSV file.",
      kProgram};
  Describe(app);
  GlobalOptions global;
  AddGlobalOptions(app, global);
  std::function<int()> action;
  const CommandContext context{io, global, action};
  if (only != nullptr) {
    only->add(app, context);
    // A registry entry whose name is not its command's would take lines of another command.
    const auto declared = app.get_subcommands({});
    if (declared.size() != 1 || declared.front()->get_name() != only->name) return std::nullopt;
  } else
    for (const CommandEntry& command : Commands()) command.add(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (only != nullptr) return std::nullopt;
    return ReportParseError(app, e, argc, argv, io);
  }
  // Rasters are the grid's alone; every other command would print text.
  const auto chosen = app.get_subcommands();  // the command the line chose
  const bool grid = !chosen.empty() && chosen.front()->get_name() == "grid";
  if ((global.format == "geotiff" || global.format == "netcdf") && !grid) {
    PrintError(io, "--format " + global.format + ": only grid writes rasters (see --help)");
    return kExitUsage;
  }
  if (!action) return kExitUsage;
  // Every command's standard output is checked against the model and data files it reads
  // (`field ... >> model.COF`); a command's own files, and standard output beside them, are
  // checked by the command.
  if (Failure failure = CheckOutputs(context, {}, true)) return Report(io, failure);
  return action();
}

}  // namespace

const CommandEntry* SoleCommand(int argc, const char* const* argv) {
  const std::string first = CLI::detail::to_lower(FirstWord(argc, argv));
  const CommandEntry* sole = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string word = CLI::detail::to_lower(argv[i]);
    for (const CommandEntry& command : Commands()) {
      if (word != command.name) continue;
      if (sole != nullptr) return nullptr;
      sole = &command;
    }
  }
  return sole != nullptr && first == sole->name ? sole : nullptr;
}

int RunCli(int argc, const char* const* argv, Io io) {
  // Declaring every command's options costs more than a point's computation, so a command line
  // that names one command is first parsed with that command alone; one that this does not take
  // is parsed again with them all, for the messages that name the others.
  if (const CommandEntry* sole = SoleCommand(argc, argv))
    if (const std::optional<int> status = ParseAndRun(argc, argv, io, sole)) return *status;
  return RunCliDeclaringEveryCommand(argc, argv, io);
}

int RunCliDeclaringEveryCommand(int argc, const char* const* argv, Io io) {
  return *ParseAndRun(argc, argv, io, nullptr);
}

int RunProcess(int argc, const char* const* argv) {
  InstallBrokenPipeHandler();
  InstallBusErrorHandler();
  // Standard input through a plain descriptor reader: fast for large batches, and a stop signal
  // ends a read that waits on a pipe or terminal.
  FdInputBuffer stdinBuffer(STDIN_FILENO);
  std::istream in(&stdinBuffer);
  // Standard output through a descriptor writer that keeps the reason of a failed write.
  FdOutputBuffer stdoutBuffer(STDOUT_FILENO);
  std::ostream out(&stdoutBuffer);
  const Io io{in, out, std::cerr, ::isatty(STDERR_FILENO) == 1};
  const int status = RunCli(argc, argv, io);
  int problem = 0;
  if (FinishStandardOutput(out, stdoutBuffer, problem) || status != kExitOk) return status;
  // A command that fails names its own problem; one that succeeded is failed here.
  PrintError(io, problem != 0 ? WriteProblem("standard output", problem)
                              : std::string("cannot write standard output"));
  return kExitFailure;
}

}  // namespace kelvor::cli
