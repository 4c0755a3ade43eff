// `kelvor-cli diagram`: the declination diagram of a map's margin for a point, as SVG, PDF or PNG
// (see diagram/draw.h).
#include <cmath>
#include <optional>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "commands/output_check.h"
#include "diagram/draw.h"
#include "kelvor_version.h"
#include "run/output_files.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

struct DiagramOptions {
  PointOptions point;
  FieldModelOptions field;
  std::string convergence;  // --grid-convergence as typed; empty: the grid of --grid
  std::string grid;         // --grid as typed; empty: the default grid
  std::string output;
  std::string grid_name;  // --grid-name; empty: the note names the grid
  std::string width;      // --width as typed; empty: the drawing's own size
  bool transparent = false;
};

// The largest grid convergence taken, degrees: grid north may lie anywhere round true north.
constexpr double kMaxConvergence = 180;

// --grid-convergence or --grid resolved into choice (the default grid when neither is given);
// false after printing the message.
bool ResolveGrid(const Io& io, const DiagramOptions& options, GridChoice& choice) {
  choice = GridChoice{};
  if (!options.grid.empty()) {
    std::string error;
    if (!ParseGridChoice(options.grid, choice, error)) {
      PrintError(io, error);
      return false;
    }
    return true;
  }
  if (options.convergence.empty()) return true;
  const double degrees = ParseNumber(options.convergence, "grid convergence").value;
  if (!(std::fabs(degrees) <= kMaxConvergence)) {
    PrintError(io, "grid convergence " + Shortest(degrees) + " is outside [-180, 180] degrees");
    return false;
  }
  choice.kind = GridChoice::Kind::kGiven;
  choice.convergence = degrees;
  return true;
}

// The diagram's point, date, height and grid north from the options: kExitOk, or the exit
// status after printing the message.
int ResolveArguments(const CommandContext& context, const DiagramOptions& options,
                     CatalogueChoice& choice, PointInput& point, FieldDefaults& defaults,
                     GridNorth& grid) {
  const Io& io = context.io;
  if (!ResolveModel(io, context.global, options.field.model, choice)) return kExitUsage;
  GridChoice gridChoice;
  if (!ResolvePoint(io, options.point, point.latitude, point.longitude) ||
      !ResolveField(io, options.field, defaults) || !ResolveGrid(io, options, gridChoice))
    return kExitFailure;
  CWMMCalculator geodesy("", CWMMCalculator::WithoutDataFiles{});
  if (std::string error;
      !ChooseGridNorth(geodesy, gridChoice, point.latitude, point.longitude, grid, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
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
  GridNorth grid;
  if (const int status = ResolveArguments(context, options, choice, point, defaults, grid);
      status != kExitOk)
    return status;
  FieldSession models(context.global.Source(), choice);
  std::string error;
  const auto* model =
      models.OpenAndSelect(defaults, point.decimal_year, error, defaults.NeedsGeoid());
  const PointResult result = model ? models.Compute(*model, point) : PointResult{};
  if (!result.ok) {
    PrintError(io, model ? result.error : error);
    return kExitFailure;
  }
  // Where the horizontal field is this weak a compass does not settle on magnetic north and the
  // declination changes by degrees over a few kilometres: a diagram would show a direction no
  // compass follows.
  const double H = result.elements.horizontal_intensity;
  if (!(H >= kCompassUnreliableNt)) {
    PrintError(io, "no declination diagram at " + Shortest(point.latitude) + ", " +
                       Shortest(point.longitude) + ": the horizontal intensity " + Fixed(H, 1) +
                       " nT is below " + Shortest(kCompassUnreliableNt) +
                       " nT, where a compass is unreliable (near the dip pole)");
    return kExitFailure;
  }
  input = {point.latitude,
           point.longitude,
           point.height,
           point.height_ref,
           DateText(defaults, point.decimal_year),
           result.elements.declination,
           result.elements.declination_rate,
           H,
           grid,
           options.grid_name,
           model->info,
           KELVOR_VERSION};
  return HandleWarnings(io, context.global.strict, result.warnings) ? kExitOk : kExitFailure;
}

// Draws into the output, which appears whole or not at all: kExitOk or the exit status after
// printing the message.
int Write(const Io& io, const Diagram& diagram, const DiagramStyle& style,
          const std::string& path) {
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
  const bool drawn = DrawDiagram(diagram, *DiagramFormatOf(path), style, output.Stream(), error);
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
  if (Failure failure = CheckOutputs(context, {{"-o", options.output}}, false))
    return Report(context.io, failure);
  DiagramStyle style;
  style.transparent = options.transparent;
  if (std::string error; !options.width.empty()) {
    // The form was checked with the command line.
    ParseDiagramWidth(options.width, style.width_mm, error);
    if (error = DiagramWidthError(style.width_mm); !error.empty()) {
      PrintError(context.io, error);
      return kExitFailure;
    }
  }
  DiagramInput input;
  if (const int status = Compute(context, options, input); status != kExitOk) return status;
  return Write(context.io, MakeDiagram(input), style, options.output);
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
  CLI::Option* grid =
      command
          ->add_option("--grid", options.grid,
                       "The map grid: utm (the point's UTM zone, the Norway and Svalbard zones "
                       "included), utm:ZONE (a zone 1..60 within 15 degrees of longitude, for a "
                       "sheet that reaches beyond its zone) or polar (the polar stereographic "
                       "grid); default: utm from 80 S to 84 N, polar beyond. The grid variation "
                       "of field and grid keeps its own grid (UTM within 55 degrees of the "
                       "equator, polar beyond)")
          ->type_name("GRID")
          ->check(CLI::Validator(
              [](std::string& text) {
                GridChoice choice;
                std::string error;
                return ParseGridChoice(text, choice, error) ? std::string() : error;
              },
              ""));
  command
      ->add_option("--grid-convergence", options.convergence,
                   "The angle from true north to the map grid's north, degrees, east positive, "
                   "for a grid --grid does not name")
      ->type_name("DEG")
      ->check(NumberCheck("grid convergence"))
      ->excludes(grid);
  command
      ->add_option("--grid-name", options.grid_name,
                   "The map grid's name for the note under the diagram (\"British National "
                   "Grid\"); default: the grid's own, \"UTM zone 32N\"")
      ->type_name("TEXT")
      ->check(CLI::Validator(
          [](std::string& text) {
            // The name goes into the SVG's text and the PDF's: one line of UTF-8.
            if (text.find_first_not_of(" ") == std::string::npos)
              return std::string("the grid name is empty");
            if (EscapeText(text) != text)
              return "the grid name \"" + Echo(text) +
                     "\" holds control characters or bytes that are not UTF-8";
            return std::string();
          },
          ""));
  command
      ->add_option("--width", options.width,
                   "The diagram's width on the map, margins included, in mm or cm (40mm, 4.5cm, " +
                       Shortest(kMinDiagramWidthMm) + " to " + Shortest(kMaxDiagramWidthMm) +
                       " mm): the whole drawing and its text scaled to it; default: its own size")
      ->type_name("LENGTH")
      ->check(CLI::Validator(
          [](std::string& text) {
            double millimetres = 0;
            std::string error;
            return ParseDiagramWidth(text, millimetres, error) ? std::string() : error;
          },
          ""));
  command->add_flag("--transparent", options.transparent,
                    "No background: the diagram's page is clear instead of white, to lay it on a "
                    "map");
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
