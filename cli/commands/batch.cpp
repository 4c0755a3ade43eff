// `kelvor-cli batch`: the field at every point of a CSV file, CSV or JSON Lines out in input
// order, or a GeoJSON or GeoPackage layer of the points.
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
#include "commands/output_check.h"
#include "geomag/field_defaults.h"
#include "gis/points.h"
#include "gis/target.h"
#include "kelvor_version.h"
#include "run/batch.h"
#include "run/fd_streams.h"
#include "run/output_files.h"
#include "run/output_paths.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

struct BatchCommandOptions {
  FieldOptions field;
  std::string model;
  std::string input = "-";
  std::string output;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

// The batch's input as the output check compares it: the input file, or the file standard input
// is redirected from (`batch - -o a.csv < a.csv`); a pipe or terminal is no file to overwrite.
NamedFile InputOf(const Io& io, const std::string& inputPath) {
  if (inputPath.empty() || inputPath == "-")
    return {"", "the file standard input is read from", IdentityOfStandardInput(io)};
  return {"", "the input file " + inputPath, IdentityOfInput(inputPath)};
}

bool IsGeoPackage(const std::string& path) {
  return LowercaseExtension(path) == "gpkg";
}

// The batch's options from the command line; kExitOk or the status after printing the message.
int ResolveBatch(const CommandContext& context, const BatchCommandOptions& command,
                 BatchOptions& batch) {
  const Io& io = context.io;
  const GlobalOptions& global = context.global;
  if (global.FormatGiven() && global.OutputFormat() == Format::kText) {
    PrintError(io, "--format: batch writes csv or json, not text (see --help)");
    return kExitUsage;
  }
  if (!ResolveModel(io, global, command.model, batch.model)) return kExitUsage;
  batch.source = global.Source();
  batch.format = global.OutputFormat() == Format::kJson ? Format::kJson : Format::kCsv;
  // -o FILE.geojson: the points as one GeoJSON layer, whatever --format says unless it says
  // otherwise.
  if (LowercaseExtension(command.output) == "geojson") {
    if (global.FormatGiven() && global.OutputFormat() != Format::kJson) {
      PrintError(io, "--format csv and -o " + command.output +
                         " disagree: a .geojson file is GeoJSON (see --help)");
      return kExitUsage;
    }
    batch.format = Format::kJson;
    batch.geojson = true;
  }
  // -o FILE.gpkg: the points as a GeoPackage layer, made of the CSV rows.
  if (IsGeoPackage(command.output)) {
    if (global.FormatGiven() && global.OutputFormat() != Format::kCsv) {
      PrintError(io, "--format json and -o " + command.output +
                         " disagree: a .gpkg file is a GeoPackage of the CSV's columns (see "
                         "--help)");
      return kExitUsage;
    }
    batch.format = Format::kCsv;
  }
  batch.strict = global.strict;
  batch.threads = command.threads;
  batch.input_name =
      command.input.empty() || command.input == "-" ? "standard input" : command.input;
  if (!ResolveField(io, command.field, batch.defaults)) return kExitFailure;
  // Without -o the rows go to standard output, which must not be the input either
  // (`batch a.csv >> a.csv` would read its own rows).
  std::vector<OutputOption> files;
  if (!command.output.empty()) files.push_back({"-o", command.output});
  if (Failure failure =
          CheckOutputs(context, files, command.output.empty(), {InputOf(io, command.input)}))
    return Report(io, failure);
  // GDAL writes a GeoPackage at a path: a FIFO is refused before it is opened.
  if (std::string error;
      IsGeoPackage(command.output) && !GdalTarget::Accepts(command.output, "a GeoPackage", error))
    return Report(io, {FailureKind::kOutputWrite, error, 0});
  return kExitOk;
}

// Where the batch reads and writes: the input file or standard input, the output file (written
// whole or not at all) or standard output.
struct BatchStreams {
  explicit BatchStreams(const Io& io) : in(&io.in), out(&io.out) {}

  FdInputBuffer file_buffer{-1};
  std::istream file{&file_buffer};
  std::istream* in;
  std::uintmax_t total_bytes = 0;  // of the input file, for the progress bar; 0: not known
  OutputFile output;
  std::ostream* out;
  // -o FILE.gpkg: the rows go to the GeoPackage's layer through this.
  std::unique_ptr<PointLayerSink> points;
  std::ostream points_stream{nullptr};
};

// Where a GeoPackage of points comes from, for its metadata tables.
MetadataItems BatchMetadata(const BatchOptions& batch, const std::string& model) {
  MetadataItems items = {
      {"kelvor_version", KELVOR_VERSION},
      {"input", batch.input_name},
      {"model",
       model.empty() || model == "auto" ? "each point the model of its date (auto)" : model},
      {"date",
       "each point its date, else " + DateText(batch.defaults, batch.defaults.decimal_year)},
      {"height", "each point its height, else " + Shortest(batch.defaults.height) + " m"},
      {"height_ref", std::string(HeightRefName(batch.defaults.height_ref))}};
  return items;
}

// Opens the input file, when there is one; false after printing the message.
bool OpenInput(const Io& io, const std::string& path, BatchStreams& streams) {
  if (path.empty() || path == "-") return true;
  std::string error;
  if (!streams.file_buffer.Open(path, error)) {
    PrintError(io, error);
    return false;
  }
  streams.in = &streams.file;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) streams.total_bytes = size;
  return true;
}

// Opens the output file, when there is one; kExitOk or the status after printing the message.
int OpenOutput(const Io& io, const std::string& path, const BatchOptions& batch,
               const std::string& model, BatchStreams& streams) {
  if (path.empty()) return kExitOk;
  std::string error;
  if (!streams.output.Open(path, error)) {
    // Opening a FIFO waits for its reader; a stop signal ends the wait.
    if (const int signal = StopSignals::Signal(); signal != 0) {
      PrintError(io, "interrupted; " + path + " was not written");
      return 128 + signal;
    }
    PrintError(io, error);
    return kExitFailure;
  }
  streams.out = &streams.output.Stream();
  if (IsGeoPackage(path)) {
    streams.points = std::make_unique<PointLayerSink>(
        streams.output, path, BatchMetadata(batch, model), "Kelvor points: " + batch.input_name);
    if (!streams.points->Open(error)) {
      PrintError(io, error);
      return kExitFailure;
    }
    streams.points_stream.rdbuf(streams.points.get());
    streams.out = &streams.points_stream;
  }
  return kExitOk;
}

// The batch, with a progress bar on a terminal unless the rows go to that terminal.
BatchResult RunWithProgress(const Io& io, const std::string& outputPath, BatchStreams& streams,
                            BatchOptions& batch) {
  batch.cancel = &StopSignals::Flag();
  std::optional<ProgressBar> bar;
  if (io.progress &&
      ProgressBarWanted(STDERR_FILENO, outputPath.empty() ? STDOUT_FILENO : streams.output.Fd())) {
    bar.emplace(io.err, streams.total_bytes);
    batch.progress = [&bar](const BatchProgress& progress) {
      bar->Draw(progress.points, progress.bytes_read);
    };
  }
  BatchResult result = RunBatch(*streams.in, *streams.out, batch);
  if (bar) bar->Finish();
  return result;
}

// The failure as the user reads it: the file that could not be read or written named with the
// system's reason, and an output file that was therefore not written.
Failure Explain(const BatchResult& result, const BatchOptions& batch, const std::string& outputPath,
                const BatchStreams& streams) {
  const Failure& failure = result.failure;
  const std::string notWritten = outputPath.empty() ? "" : "; " + outputPath + " was not written";
  const auto reason = [](int error) {
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
  };
  switch (failure.kind) {
    case FailureKind::kInterrupted:
      return {failure.kind, "interrupted" + notWritten, failure.signal};
    case FailureKind::kOutputWrite: {
      if (streams.points && !streams.points->Error().empty())
        return {failure.kind, streams.points->Error() + notWritten};
      const auto* writer = dynamic_cast<const FdOutputBuffer*>(streams.out->rdbuf());
      return {failure.kind, "cannot write " +
                                (outputPath.empty() ? "standard output" : outputPath) +
                                reason(writer != nullptr ? writer->Error() : 0)};
    }
    case FailureKind::kInputRead: {
      const auto* reader = dynamic_cast<const FdInputBuffer*>(streams.in->rdbuf());
      if (reader != nullptr && reader->ReadError() != 0)
        return {failure.kind, "cannot read " + batch.input_name + " after line " +
                                  std::to_string(result.lines) + reason(reader->ReadError()) +
                                  notWritten};
      break;
    }
    default:
      break;
  }
  return {failure.kind, failure.message + notWritten, failure.signal};
}

// A finished batch: its output file in place and its warnings printed.
int Conclude(const Io& io, const BatchResult& result, const std::string& outputPath,
             BatchStreams& streams) {
  if (!outputPath.empty()) {
    std::string error;
    if (streams.points && !streams.points->Finish(error)) {
      PrintError(io, error + "; " + outputPath + " was not written");
      streams.output.Discard();
      return kExitFailure;
    }
    if (!streams.output.Commit(error)) {
      PrintError(io, error);
      // A stop signal during the last writes leaves no file either.
      const int signal = StopSignals::Signal();
      return signal != 0 ? 128 + signal : kExitFailure;
    }
  }
  for (const auto& warning : result.first_warnings) PrintWarning(io, warning);
  if (result.warning_count > result.first_warnings.size())
    PrintWarning(io, std::to_string(result.warning_count - result.first_warnings.size()) +
                         " more warnings (see the warnings column)");
  return kExitOk;
}

int RunBatchCommand(const CommandContext& context, const BatchCommandOptions& command) {
  const Io& io = context.io;
  BatchOptions batch;
  if (const int status = ResolveBatch(context, command, batch); status != kExitOk) return status;
  // The input first, then the output: both are checked before any work starts.
  BatchStreams streams(io);
  if (!OpenInput(io, command.input, streams)) return kExitFailure;
  // The handlers come first, so that no signal finds a temporary file without them.
  StopSignals signals;
  if (const int status = OpenOutput(io, command.output, batch, command.model, streams);
      status != kExitOk)
    return status;
  const BatchResult result = RunWithProgress(io, command.output, streams, batch);
  if (!result.ok) {
    // The reason a write failed is read before the output is discarded.
    const Failure shown = Explain(result, batch, command.output, streams);
    streams.output.Discard();
    return Report(io, shown);
  }
  return Conclude(io, result, command.output, streams);
}

}  // namespace

void AddBatchCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "batch",
      "Field at every point of a CSV file (lat,lon[,height][,date]; a header line allowed), "
      "CSV or JSON Lines out in input order",
      RunBatchCommand);
  command->add_option("FILE", options.input, "Input CSV file, - for standard input (default)");
  command
      ->add_option("-o,--output", options.output,
                   "Output file, written whole or not at all (default: standard output); "
                   "FILE.geojson: the points as a GeoJSON FeatureCollection; FILE.gpkg: the "
                   "points as a GeoPackage layer with every column a typed field")
      ->type_name("OUT");
  AddThreadsOption(*command, options.threads);
  AddFieldOptions(*command, options.field, true);
  AddModelOption(*command, options.model);
}

}  // namespace kelvor::cli
