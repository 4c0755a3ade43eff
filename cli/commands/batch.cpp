// `kelvor-cli batch`: the field at every point of a CSV file, CSV or JSON Lines out in input
// order.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <thread>

#include "base/progress.h"
#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "run/batch.h"
#include "run/files.h"

namespace kelvor::cli {
namespace {

struct BatchCommandOptions {
  FieldOptions field;
  std::string model;
  std::string input = "-";
  std::string output;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

// Why the output would overwrite one of the command's input files (the batch's input, standard
// input redirected from a file, the --cof file), in any spelling: links, `..`, hard links; empty
// when it would not. Without -o the rows go to standard output, which must not be the input
// either (`batch a.csv >> a.csv` would read its own rows).
std::string OutputIsAnInput(const Io& io, const std::string& outputPath,
                            const std::string& inputPath, const std::string& cof) {
  // The descriptors behind the command's streams, when they have them (main's do).
  const auto* inBuffer = dynamic_cast<const FdInputBuffer*>(io.in.rdbuf());
  const auto* outBuffer = dynamic_cast<const FdOutputBuffer*>(io.out.rdbuf());
  FileIdentity output;
  std::string outputName = "standard output";
  if (outputPath.empty()) {
    if (outBuffer == nullptr) return {};
    output = IdentityOfDescriptor(outBuffer->Fd());
  } else {
    OutputPlan plan;
    std::string ignored;  // an output that cannot be written is reported when it is opened
    if (!PlanOutput(outputPath, plan, ignored)) return {};
    output = IdentityOfOutput(plan);
    outputName = "-o " + outputPath;
  }
  if (output.exists && !output.regular) return {};  // a terminal or pipe is not an input file
  const bool fromStdin = inputPath.empty() || inputPath == "-";
  const FileIdentity input = !fromStdin            ? IdentityOfInput(inputPath)
                             : inBuffer != nullptr ? IdentityOfDescriptor(inBuffer->Fd())
                                                   : FileIdentity{};
  if (input.regular && input == output)
    return outputName + (fromStdin ? " is the file standard input is read from"
                                   : " is the input file " + inputPath);
  if (!cof.empty() && IdentityOfInput(cof) == output)
    return outputName + " is the coefficient file --cof " + cof;
  return {};
}

int RunBatchCommand(const CommandContext& context, const BatchCommandOptions& command) {
  const Io& io = context.io;
  const GlobalOptions& global = context.global;
  const FieldOptions& options = command.field;
  const std::string& modelText = command.model;
  const std::string& inputPath = command.input;
  const std::string& outputPath = command.output;
  const unsigned threads = command.threads;
  if (global.FormatGiven() && global.OutputFormat() == Format::kText) {
    PrintError(io, "--format: batch writes csv or json, not text (see --help)");
    return kExitUsage;
  }
  BatchOptions batch;
  if (std::string error; !ResolveModelChoice(modelText, global.Source(), batch.model, error)) {
    PrintError(io, error);
    return kExitUsage;
  }
  batch.source = global.Source();
  batch.format = global.OutputFormat() == Format::kJson ? Format::kJson : Format::kCsv;
  batch.strict = global.strict;
  batch.threads = threads;
  batch.input_name = inputPath.empty() || inputPath == "-" ? "standard input" : inputPath;
  if (!ResolveField(io, options, batch.defaults)) return kExitFailure;
  if (const std::string same = OutputIsAnInput(io, outputPath, inputPath, global.cof);
      !same.empty()) {
    PrintError(io, same + " (see --help)");
    return kExitUsage;
  }

  // The input first, then the output: both are checked before any work starts.
  FdInputBuffer fileBuffer(-1);
  std::istream file(&fileBuffer);
  std::istream* in = &io.in;
  std::uintmax_t totalBytes = 0;
  if (!inputPath.empty() && inputPath != "-") {
    std::string error;
    if (!fileBuffer.Open(inputPath, error)) {
      PrintError(io, error);
      return kExitFailure;
    }
    in = &file;
    std::error_code ec;
    const auto size = std::filesystem::file_size(inputPath, ec);
    if (!ec) totalBytes = size;
  }
  // The handlers come first, so that no signal finds a temporary file without them.
  StopSignals signals;
  OutputFile output;
  std::ostream* out = &io.out;
  if (!outputPath.empty()) {
    std::string error;
    if (!output.Open(outputPath, error)) {
      // Opening a FIFO waits for its reader; a stop signal ends the wait.
      if (const int signal = StopSignals::Signal(); signal != 0) {
        PrintError(io, "interrupted; " + outputPath + " was not written");
        return 128 + signal;
      }
      PrintError(io, error);
      return kExitFailure;
    }
    out = &output.Stream();
  }
  batch.cancel = &StopSignals::Flag();
  std::optional<ProgressBar> bar;
  // The bar is drawn on a terminal unless the rows go to that terminal.
  if (io.progress &&
      ProgressBarWanted(STDERR_FILENO, outputPath.empty() ? STDOUT_FILENO : output.Fd())) {
    bar.emplace(io.err, totalBytes);
    batch.progress = [&bar](const BatchProgress& progress) {
      bar->Draw(progress.points, progress.bytes_read);
    };
  }
  const BatchResult result = RunBatch(*in, *out, batch);
  if (bar) bar->Finish();

  if (!result.ok) {
    // The reason a write failed, read before the output is discarded.
    const auto* writer = dynamic_cast<const FdOutputBuffer*>(out->rdbuf());
    const int writeError = writer != nullptr ? writer->Error() : 0;
    output.Discard();
    if (result.signal != 0) {
      PrintError(io, std::string("interrupted") +
                         (outputPath.empty() ? "" : "; " + outputPath + " was not written"));
      return 128 + result.signal;
    }
    std::string message = result.error;
    if (message == "the output could not be written") {
      message = "cannot write " +
                (outputPath.empty() ? std::string("standard output") : outputPath) +
                (writeError != 0 ? std::string(": ") + std::strerror(writeError) : std::string());
      PrintError(io, message);
      return kExitFailure;
    }
    const auto* reader = dynamic_cast<const FdInputBuffer*>(in->rdbuf());
    if (message.starts_with("the input could not be read") && reader && reader->ReadError() != 0)
      message = "cannot read " + (in == &file ? inputPath : std::string("standard input")) +
                message.substr(27) + ": " + std::strerror(reader->ReadError());
    PrintError(io, message + (outputPath.empty() ? "" : "; " + outputPath + " was not written"));
    return kExitFailure;
  }
  if (!outputPath.empty()) {
    std::string error;
    if (!output.Commit(error)) {
      PrintError(io, error);
      return kExitFailure;
    }
  }
  for (const auto& warning : result.first_warnings) PrintWarning(io, warning);
  if (result.warning_count > result.first_warnings.size())
    PrintWarning(io, std::to_string(result.warning_count - result.first_warnings.size()) +
                         " more warnings (see the warnings column)");
  return kExitOk;
}

}  // namespace

void AddBatchCommand(CLI::App& app, const CommandContext& context) {
  auto options = std::make_shared<BatchCommandOptions>();
  auto* command = app.add_subcommand(
      "batch",
      "Field at every point of a CSV file (lat,lon[,height][,date]; a header line allowed), "
      "CSV or JSON Lines out in input order");
  command->add_option("FILE", options->input, "Input CSV file, - for standard input (default)");
  command
      ->add_option("-o,--output", options->output,
                   "Output file, written whole or not at all (default: standard output)")
      ->type_name("OUT");
  AddThreadsOption(*command, options->threads);
  AddFieldOptions(*command, options->field, true);
  AddModelOption(*command, options->model);
  SetAction(*command, context, options, RunBatchCommand);
}

}  // namespace kelvor::cli
