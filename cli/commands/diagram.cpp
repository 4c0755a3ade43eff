// `kelvor-cli diagram`: the declination diagram of a map's margin for a point, drawn with Cairo as
// SVG, PDF or PNG (see diagram/draw.h).
#include <cmath>
#include <optional>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "diagram/draw.h"
#include "kelvor_version.h"
#include "run/files.h"

namespace kelvor::cli {
namespace {

struct DiagramOptions {
  PointOptions point;
  FieldModelOptions field;
  std::string convergence;  // --grid-convergence as typed; empty: the point's grid
  std::string output;
};

// The largest grid convergence taken, degrees: grid north may lie anywhere round true north.
constexpr double kMaxConvergence = 180;

// --grid-convergence resolved: nullopt when not given; false after printing the message.
bool ResolveConvergence(const Io& io, const std::string& text, std::optional<double>& value) {
  if (text.empty()) return true;
  const double degrees = ParseNumber(text, "grid convergence").value;
  if (!(std::fabs(degrees) <= kMaxConvergence)) {
    PrintError(io, "grid convergence " + Shortest(degrees) + " is outside [-180, 180] degrees");
    return false;
  }
  value = degrees;
  return true;
}

// The diagram's point, date, height and grid convergence from the options: kExitOk, or the exit
// status after printing the message.
int ResolveArguments(const CommandContext& context, const DiagramOptions& options,
                     CatalogueChoice& choice, PointInput& point, FieldDefaults& defaults,
                     std::optional<double>& convergence) {
  const Io& io = context.io;
  if (!ResolveModel(io, context.global, options.field.model, choice)) return kExitUsage;
  if (!ResolvePoint(io, options.point, point.latitude, point.longitude) ||
      !ResolveField(io, options.field, defaults) ||
      !ResolveConvergence(io, options.convergence, convergence))
    return kExitFailure;
  // The arguments are checked first, so that a build without Cairo still says what is wrong
  // with them.
  if (!DiagramSupported()) {
    PrintError(io,
               "this build of kelvor-cli has no diagram support: it was built without Cairo "
               "(install Cairo's development files, e.g. Debian's libcairo2-dev, and rebuild)");
    return kExitFailure;
  }
  point.height = defaults.height;
  point.height_ref = defaults.height_ref;
  return kExitOk;
}

// What the diagram shows, computed for the point, date and height: kExitOk, or the exit status
// after printing the message.
int Compute(const CommandContext& context, const DiagramOptions& options, DiagramInput& input) {
  const Io& io = context.io;
  CatalogueChoice choice;
  PointInput point;
  FieldDefaults defaults;
  std::optional<double> convergence;
  if (const int status = ResolveArguments(context, options, choice, point, defaults, convergence);
      status != kExitOk)
    return status;
  ModelSet models(context.global.Source(), choice);
  std::string error;
  const auto* model = models.OpenAndSelect(defaults, point.decimal_year, error);
  const PointResult result = model ? models.Compute(*model, point) : PointResult{};
  if (!result.ok) {
    PrintError(io, model ? result.error : error);
    return kExitFailure;
  }
  input = {point.latitude,
           point.longitude,
           point.height,
           point.height_ref,
           DateText(defaults, point.decimal_year),
           result.elements.declination,
           result.elements.declination_rate,
           ChooseGridNorth(result.grid, point.longitude, convergence),
           model->info,
           KELVOR_VERSION};
  return HandleWarnings(io, context.global.strict, result.warnings) ? kExitOk : kExitFailure;
}

// Draws into the output, which appears whole or not at all: kExitOk or the exit status after
// printing the message.
int Write(const Io& io, const Diagram& diagram, const std::string& path) {
  const StopSignals signals;
  OutputFile output;
  std::string error;
  if (!output.Open(path, error)) {
    // Opening a FIFO waits for its reader; a stop signal ends the wait.
    if (const int signal = StopSignals::Signal(); signal != 0) {
      PrintError(io, "interrupted; " + path + " was not written");
      return 128 + signal;
    }
    PrintError(io, error);
    return kExitFailure;
  }
  const bool drawn = DrawDiagram(diagram, *DiagramFormatOf(path), output.Stream(), error);
  // A failed write is told as such (Cairo only knows that its stream refused the bytes).
  std::string writeError;
  if (!drawn && !output.Stream() && !output.Finish(writeError)) error = writeError;
  if (const int signal = StopSignals::Signal(); drawn && signal != 0) {
    output.Discard();
    PrintError(io, "interrupted; " + path + " was not written");
    return 128 + signal;
  }
  if (!drawn || !output.Commit(error)) {
    output.Discard();
    PrintError(io, error);
    // A stop signal during the last writes leaves no file either.
    const int signal = StopSignals::Signal();
    return drawn && signal != 0 ? 128 + signal : kExitFailure;
  }
  return kExitOk;
}

int RunDiagram(const CommandContext& context, const DiagramOptions& options) {
  DiagramInput input;
  if (const int status = Compute(context, options, input); status != kExitOk) return status;
  return Write(context.io, MakeDiagram(input), options.output);
}

}  // namespace

void AddDiagramCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "diagram",
      "The declination diagram of a map's margin for a point: true, grid and magnetic north with "
      "the angles between them, as SVG, PDF or PNG",
      RunDiagram);
  AddPointOptions(*command, options.point);
  AddFieldModelOptions(*command, options.field);
  command
      ->add_option("--grid-convergence", options.convergence,
                   "The angle from true north to the map grid's north, degrees, east positive "
                   "(default: the UTM zone's between 55 S and 55 N, the polar grid's beyond)")
      ->type_name("DEG")
      ->check(NumberCheck("grid convergence"));
  command
      ->add_option("-o,--output", options.output,
                   "The diagram: FILE.svg, FILE.pdf or FILE.png, written whole or not at all")
      ->required()
      ->type_name("FILE")
      ->check(CLI::Validator(
          [](std::string& path) {
            return DiagramFormatOf(path)
                       ? std::string()
                       : "the diagram file \"" + path + "\" must end in .svg, .pdf or .png";
          },
          ""));
}

}  // namespace kelvor::cli
