#include "commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "clock.h"
#include "field_options.h"
#include "files.h"
#include "format.h"
#include "grid.h"
#include "kelvor_version.h"
#include "map.h"
#include "model_commands.h"
#include "models.h"
#include "option_checks.h"
#include "parse.h"
#include "point.h"

namespace kelvor::cli {
namespace {

constexpr const char* kProgram = "kelvor-cli";

// Options every command takes; they may be given before or after the command's name.
struct GlobalOptions {
  std::string data_dir;
  std::string cof;
  std::string format = "text";
  bool strict = false;
  CLI::Option* format_option = nullptr;

  DataSource Source() const { return {data_dir, cof}; }
  Format OutputFormat() const {
    return format == "csv" ? Format::kCsv : format == "json" ? Format::kJson : Format::kText;
  }
};

// --lat and --lon as typed; parsed once the command line is complete.
struct PointOptions {
  std::string latitude;
  std::string longitude;
};

// The field options: the date and the height.
// Messages echo file names, option values and cells as users gave them: escaped, so that no
// control byte reaches the terminal.
void Error(const Io& io, const std::string& message) {
  io.err << kProgram << ": error: " << EscapeText(message) << '\n';
}

void Warn(const Io& io, const std::string& message) {
  io.err << kProgram << ": warning: " << EscapeText(message) << '\n';
}

void AddPointOptions(CLI::App& command, PointOptions& point) {
  command.add_option("--lat", point.latitude, "Latitude: -33.9, 33.9S, 33°54'S, \"33 54 S\"")
      ->required()
      ->type_name("LAT")
      ->check(CoordinateCheck(Axis::kLatitude));
  command
      .add_option("--lon", point.longitude,
                  "Longitude, -180 to 360: 18.4, 18.4E, 18°24'E, \"18 24 E\"")
      ->required()
      ->type_name("LON")
      ->check(CoordinateCheck(Axis::kLongitude));
}

// The coordinates, parsed and range-checked; false after printing the message.
bool ResolvePoint(const Io& io, const PointOptions& options, double& latitude, double& longitude) {
  latitude = ParseCoordinate(options.latitude, Axis::kLatitude).value;
  longitude = ParseCoordinate(options.longitude, Axis::kLongitude).value;
  for (const auto& message :
       {RangeError(latitude, Axis::kLatitude), RangeError(longitude, Axis::kLongitude)}) {
    if (!message.empty()) {
      Error(io, message);
      return false;
    }
  }
  return true;
}

// The field options resolved to defaults for ComputePoint; false after printing the message.
bool ResolveField(const Io& io, const FieldOptions& options, FieldDefaults& defaults) {
  std::string error;
  if (ResolveFieldOptions(options, defaults, error)) return true;
  Error(io, error);
  return false;
}

std::unique_ptr<CWMMCalculator> Open(const Io& io, const GlobalOptions& global, Needs needs) {
  std::string error;
  auto calculator = OpenCalculator(global.Source(), needs, error);
  if (!calculator) Error(io, error);
  return calculator;
}

// Prints a record in the chosen machine format (CSV with its header row, or one JSON line).
void PrintRecord(const Io& io, Format format, const Record& record) {
  if (format == Format::kJson) {
    io.out << JsonLine(record);
  } else {
    io.out << CsvHeader(record) << CsvRow(record);
  }
}

// Under --strict a warning fails the command; otherwise each goes to standard error.
bool HandleWarnings(const Io& io, const GlobalOptions& global,
                    const std::vector<std::string>& warnings) {
  if (global.strict && !warnings.empty()) {
    Error(io, warnings.front() + ", an error under --strict");
    return false;
  }
  for (const auto& warning : warnings) Warn(io, warning);
  return true;
}

std::string MonthText(int year, int month) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
  return buffer;
}

int RunDeclination(const Io& io, const GlobalOptions& global, const PointOptions& point,
                   const std::string& monthText) {
  double latitude = 0, longitude = 0;
  if (!ResolvePoint(io, point, latitude, longitude)) return kExitFailure;
  int year = 0, month = 0;
  if (monthText.empty()) {
    const Day today = Today();
    year = today.year;
    month = today.month;
  } else {
    const DateResult parsed = ParseMonth(monthText);
    if (!parsed.ok()) {
      Error(io, parsed.error);
      return kExitFailure;
    }
    year = parsed.year;
    month = parsed.month;
  }
  auto calculator = Open(io, global, Needs::kModelAndGeoid);
  if (!calculator) return kExitFailure;

  const std::size_t logStart = calculator->m_log.size();
  // The dialog's request; the longitude is taken into [-180, 180] (the same meridian) so that the
  // geoid grid, which ends at 180, has a height for it.
  const double declination =
      calculator->ComputeDeclination(year, month, NormalizeLongitude(longitude), latitude);
  const std::vector<std::string> messages = LogMessagesSince(*calculator, logStart);
  if (!HandleWarnings(io, global, messages)) return kExitFailure;

  const CalendarDate& used = calculator->m_date;
  // At sea level the height above the ellipsoid is the geoid height the request applied (km).
  const double geoidHeight = calculator->m_geodetic.height_above_ellipsoid * 1000;
  const ModelInfo model = DescribeModel(*calculator);
  const Format format = global.OutputFormat();
  if (format == Format::kText) {
    io.out << "Declination " << Fixed(declination, 2) << "\u00b0 "
           << (declination < 0   ? "(west)"
               : declination > 0 ? "(east)"
                                 : "")
           << '\n'
           << "  at " << FormatDms(latitude, Axis::kLatitude) << ", "
           << FormatDms(NormalizeLongitude(longitude), Axis::kLongitude)
           << ", mean sea level (EGM96 geoid height " << Fixed(geoidHeight, 2) << " m)\n"
           << "  on " << MonthText(used.year, used.month) << "-01 (decimal year "
           << Fixed(used.decimal_year, 4) << ")\n"
           << "  " << model.name << " (epoch " << Shortest(model.epoch) << "), Kelvor "
           << KELVOR_VERSION << '\n';
  } else {
    PrintRecord(io, format,
                {{"latitude", latitude},
                 {"longitude", longitude},
                 {"month", MonthText(used.year, used.month)},
                 {"decimal_year", used.decimal_year},
                 {"declination", declination},
                 {"geoid_height", geoidHeight},
                 {"model", model},
                 {"warnings", messages}});
  }
  return kExitOk;
}

int RunField(const Io& io, const GlobalOptions& global, const PointOptions& point,
             const FieldOptions& options, const std::string& modelText) {
  ModelChoice choice;
  std::string error;
  if (!ResolveModelChoice(modelText, global.Source(), choice, error)) {
    Error(io, error);
    return kExitUsage;
  }
  FieldRecord field;
  if (!ResolvePoint(io, point, field.input.latitude, field.input.longitude)) return kExitFailure;
  FieldDefaults defaults;
  if (!ResolveField(io, options, defaults)) return kExitFailure;
  ModelSet models(global.Source(), choice);
  if (!models.Open(error)) {
    Error(io, error);
    return kExitFailure;
  }

  field.input.height = defaults.height;
  field.input.height_ref = defaults.height_ref;
  field.date = defaults.date;
  field.input.decimal_year =
      defaults.date ? DecimalYearOf(models.Calculator(), *defaults.date) : defaults.decimal_year;
  CWMMCalculator* calculator = models.Select(field.input.decimal_year, error);
  if (!calculator) {
    Error(io, error);
    return kExitFailure;
  }
  field.result = ComputePoint(*calculator, field.input);
  if (!field.result.ok) {
    Error(io, field.result.error);
    return kExitFailure;
  }
  if (!HandleWarnings(io, global, field.result.warnings)) return kExitFailure;
  field.model = DescribeModel(*calculator);

  const Format format = global.OutputFormat();
  if (format == Format::kText) {
    io.out << FieldText(field);
  } else {
    std::string text = format == Format::kCsv ? FieldCsvHeader() : std::string();
    FieldRowFormatter(format).Append(text, field);
    io.out << text;
  }
  return kExitOk;
}

int RunGeoid(const Io& io, const GlobalOptions& global, const PointOptions& point) {
  double latitude = 0, longitude = 0;
  if (!ResolvePoint(io, point, latitude, longitude)) return kExitFailure;
  auto calculator = Open(io, global, Needs::kGeoid);
  if (!calculator) return kExitFailure;
  double height = 0;
  const std::size_t logStart = calculator->m_log.size();
  if (!calculator->WMM_GetGeoidHeight(latitude, NormalizeLongitude(longitude), height,
                                      calculator->m_geoid)) {
    std::string message =
        "no geoid height at latitude " + Shortest(latitude) + ", longitude " + Shortest(longitude);
    for (const auto& text : LogMessagesSince(*calculator, logStart)) message += ": " + text;
    Error(io, message);
    return kExitFailure;
  }
  const Format format = global.OutputFormat();
  if (format == Format::kText) {
    io.out << "Geoid height " << Fixed(height, 2) << " m  (mean sea level above the WGS 84 "
           << "ellipsoid)\n"
           << "  at " << FormatDms(latitude, Axis::kLatitude) << ", "
           << FormatDms(NormalizeLongitude(longitude), Axis::kLongitude) << '\n'
           << "  EGM96, 15' grid, bilinear interpolation; Kelvor " << KELVOR_VERSION << '\n';
  } else {
    PrintRecord(io, format,
                {{"latitude", latitude},
                 {"longitude", longitude},
                 {"geoid_height", height},
                 {"geoid", std::string("EGM96 15'")},
                 {"kelvor", std::string(KELVOR_VERSION)}});
  }
  return kExitOk;
}

int RunUtm(const Io& io, const GlobalOptions& global, const PointOptions& point) {
  double latitude = 0, longitude = 0;
  if (!ResolvePoint(io, point, latitude, longitude)) return kExitFailure;
  if (latitude < -80.5 || latitude > 84.5) {
    Error(io, "latitude " + Shortest(latitude) + " is outside the UTM zones [-80.5, 84.5]");
    return kExitFailure;
  }
  auto calculator = Open(io, global, Needs::kNothing);
  // As for the grid variation, the zone comes from the longitude taken into [-180, 180], so that
  // 240 and -120 are one point.
  GeodeticPoint geodetic;
  geodetic.latitude = latitude;
  geodetic.longitude = NormalizeLongitude(longitude);
  UtmParameters utm;
  if (!calculator->WMM_GetGridConvergence(geodetic, utm)) {
    Error(io,
          "no UTM zone for latitude " + Shortest(latitude) + ", longitude " + Shortest(longitude));
    return kExitFailure;
  }
  // Standard UTM scales the projection by k0 = 0.9996 about the false origin.
  constexpr double k0 = 0.9996;
  constexpr double falseEasting = 500000;
  const double falseNorthing = utm.hemisphere == 'S' ? 10000000 : 0;
  const double utmEasting = falseEasting + k0 * (utm.easting - falseEasting);
  const double utmNorthing = falseNorthing + k0 * (utm.northing - falseNorthing);
  // Zone z is centred on 6z - 183 degrees east, a whole number; the engine's value comes back
  // from radians with an ulp of noise (-74.99999999999994).
  const double centralMeridian = 6.0 * utm.zone - 183;
  const std::string zone = std::to_string(utm.zone) + utm.hemisphere;

  // A value that is zero at the printed precision (the convergence on the central meridian, the
  // northing on the equator) prints as 0, not -0.000000.
  const auto printed = [](double value, double resolution) {
    return std::fabs(value) < resolution / 2 ? 0.0 : value;
  };
  const Format format = global.OutputFormat();
  if (format == Format::kText) {
    char line[160];
    std::string text = "UTM zone " + zone + ", central meridian " +
                       FormatDms(centralMeridian, Axis::kLongitude) + "\n";
    text += "  at " + FormatDms(latitude, Axis::kLatitude) + ", " +
            FormatDms(NormalizeLongitude(longitude), Axis::kLongitude) + "\n\n";
    std::snprintf(line, sizeof line, "  %-13s %16s %16s\n", "", "scale 1", "UTM (k0 0.9996)");
    text += line;
    std::snprintf(line, sizeof line, "  %-13s %14.3f m %14.3f m\n", "Easting",
                  printed(utm.easting, 1e-3), printed(utmEasting, 1e-3));
    text += line;
    std::snprintf(line, sizeof line, "  %-13s %14.3f m %14.3f m\n", "Northing",
                  printed(utm.northing, 1e-3), printed(utmNorthing, 1e-3));
    text += line;
    std::snprintf(line, sizeof line, "  %-13s %16.7f %16.7f\n", "Point scale", utm.point_scale,
                  k0 * utm.point_scale);
    text += line;
    std::snprintf(line, sizeof line, "  %-13s %+15.6f\u00b0  (grid north east of true north +)\n",
                  "Convergence", printed(utm.convergence, 1e-6));
    text += line;
    text += "\n  WGS 84, Transverse Mercator (Kr\u00fcger series); Kelvor " +
            std::string(KELVOR_VERSION) + "\n";
    io.out << text;
  } else {
    // "+ 0.0" writes a negative zero (the convergence and northing on the equator) as 0.
    PrintRecord(io, format,
                {{"latitude", latitude},
                 {"longitude", longitude},
                 {"zone", static_cast<std::int64_t>(utm.zone)},
                 {"hemisphere", std::string(1, utm.hemisphere)},
                 {"central_meridian", centralMeridian},
                 {"easting", utm.easting + 0.0},
                 {"northing", utm.northing + 0.0},
                 {"convergence", utm.convergence + 0.0},
                 {"point_scale", utm.point_scale},
                 {"utm_easting", utmEasting},
                 {"utm_northing", utmNorthing},
                 {"utm_point_scale", k0 * utm.point_scale},
                 {"kelvor", std::string(KELVOR_VERSION)}});
  }
  return kExitOk;
}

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

// A progress bar on one line of standard error, redrawn in place.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, std::uintmax_t totalBytes)
      : m_err(err), m_total(totalBytes), m_start(std::chrono::steady_clock::now()) {}

  void Draw(const BatchProgress& progress) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double rate = seconds > 0 ? static_cast<double>(progress.points) / seconds : 0;
    char line[160];
    if (m_total > 0) {
      const double fraction =
          std::min(1.0, static_cast<double>(progress.bytes_read) / static_cast<double>(m_total));
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(fraction * kWidth);
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.resize(kWidth, '-');
      std::snprintf(line, sizeof line, "\r[%s] %3d%%  %llu points  %.0f points/s ", bar.c_str(),
                    static_cast<int>(fraction * 100),
                    static_cast<unsigned long long>(progress.points), rate);
    } else {
      std::snprintf(line, sizeof line, "\r%llu points  %.0f points/s ",
                    static_cast<unsigned long long>(progress.points), rate);
    }
    m_err << line << std::flush;
    m_drawn = true;
  }
  void Finish() {
    if (m_drawn) m_err << '\n';
  }

 private:
  std::ostream& m_err;
  std::uintmax_t m_total;
  std::chrono::steady_clock::time_point m_start;
  bool m_drawn = false;
};

int RunBatchCommand(const Io& io, const GlobalOptions& global, const FieldOptions& options,
                    const std::string& modelText, const std::string& inputPath,
                    const std::string& outputPath, unsigned threads) {
  if (global.format_option->count() > 0 && global.OutputFormat() == Format::kText) {
    Error(io, "--format: batch writes csv or json, not text (see --help)");
    return kExitUsage;
  }
  BatchOptions batch;
  if (std::string error; !ResolveModelChoice(modelText, global.Source(), batch.model, error)) {
    Error(io, error);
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
    Error(io, same + " (see --help)");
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
      Error(io, error);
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
        Error(io, "interrupted; " + outputPath + " was not written");
        return 128 + signal;
      }
      Error(io, error);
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
    batch.progress = [&bar](const BatchProgress& progress) { bar->Draw(progress); };
  }
  const BatchResult result = RunBatch(*in, *out, batch);
  if (bar) bar->Finish();

  if (!result.ok) {
    // The reason a write failed, read before the output is discarded.
    const auto* writer = dynamic_cast<const FdOutputBuffer*>(out->rdbuf());
    const int writeError = writer != nullptr ? writer->Error() : 0;
    output.Discard();
    if (result.signal != 0) {
      Error(io, std::string("interrupted") +
                    (outputPath.empty() ? "" : "; " + outputPath + " was not written"));
      return 128 + result.signal;
    }
    std::string message = result.error;
    if (message == "the output could not be written") {
      message = "cannot write " +
                (outputPath.empty() ? std::string("standard output") : outputPath) +
                (writeError != 0 ? std::string(": ") + std::strerror(writeError) : std::string());
      Error(io, message);
      return kExitFailure;
    }
    const auto* reader = dynamic_cast<const FdInputBuffer*>(in->rdbuf());
    if (message.starts_with("the input could not be read") && reader && reader->ReadError() != 0)
      message = "cannot read " + (in == &file ? inputPath : std::string("standard input")) +
                message.substr(27) + ": " + std::strerror(reader->ReadError());
    Error(io, message + (outputPath.empty() ? "" : "; " + outputPath + " was not written"));
    return kExitFailure;
  }
  if (!outputPath.empty()) {
    std::string error;
    if (!output.Commit(error)) {
      Error(io, error);
      return kExitFailure;
    }
  }
  for (const auto& warning : result.first_warnings) Warn(io, warning);
  if (result.warning_count > result.first_warnings.size())
    Warn(io, std::to_string(result.warning_count - result.first_warnings.size()) +
                 " more warnings (see the warnings column)");
  return kExitOk;
}

// Levenshtein distance, for suggesting a command after a typo.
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

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The subcommand of app named `word`, in any case, or nullptr.
const CLI::App* FindCommand(const CLI::App& app, const std::string& word) {
  for (const auto* command : app.get_subcommands({}))
    if (Lowercase(command->get_name()) == Lowercase(word)) return command;
  return nullptr;
}

// "unknown option --versoin; did you mean --version?" for the first word of argv that looks like
// an option (a dash and a letter, two dashes and a letter) and is not one of app's options or
// those of `command`, or empty when there is none. The value after a known option that takes
// one is not looked at (a latitude "-inf" is the option's business), nor anything after "--".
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
      const std::size_t distance = EditDistance(Lowercase(name), k.name);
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

// The first word of argv that is not an option or a global option's value.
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

}  // namespace

int RunCli(int argc, const char* const* argv, Io io) {
  CLI::App app{
      "Kelvor's magnetic field calculator: the World Magnetic Model at any point, date and "
      "height, for one point or a whole CSV file.",
      kProgram};
  app.fallthrough();
  // Usage errors in the program's own words, one line: what is wrong and with which option.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string(kProgram) + ": error: " + EscapeText(e.what()) + " (see --help)\n";
  });
  app.require_subcommand(1);
  // Command names match in any case (FIELD runs field); the subcommands added below inherit it.
  app.ignore_case();
  app.set_version_flag("--version", std::string(kProgram) + " " + KELVOR_VERSION);
  app.footer(
      "Coordinates: decimal degrees (north and east positive) or degrees, minutes and seconds "
      "with a hemisphere letter; quote forms with spaces or quotes: --lat \"33 54 S\".\n"
      "Exit status: 0 ok, 1 failed computation, data or output, 2 usage error, 130/143 stopped "
      "by SIGINT/SIGTERM, 141 standard output closed by its reader.");

  GlobalOptions global;
  app.add_option("--data-dir", global.data_dir,
                 "Directory of WMM.COF, models/ and EGM9615.BIN (default: the program's "
                 "directory)")
      ->type_name("DIR");
  app.add_option("--cof", global.cof,
                 "Coefficient file to use for every date instead of the shipped models (valid "
                 "from its epoch for 5 years; not self-checked: see check-model)")
      ->type_name("FILE");
  global.format_option =
      app.add_option("--format", global.format, "Output: text (for people), csv or json")
          ->type_name("FORMAT")
          ->check(CLI::IsMember({"text", "csv", "json"}));
  app.add_flag("--strict", global.strict,
               "Treat warnings (date outside the model, weak horizontal field) as errors");

  std::function<int()> action;

  PointOptions declinationPoint;
  std::string month;
  auto* declination = app.add_subcommand(
      "declination",
      "The calculator dialog's request, unchanged: declination at sea level on day 1 of a month "
      "from WMM.COF (WMM2010; the engine computes years outside 2010-2015 as 2010 and says so). "
      "For today's declination use field, which chooses the current model");
  AddPointOptions(*declination, declinationPoint);
  declination->add_option("--month", month, "Month, YYYY-MM (default: this month)")
      ->type_name("YYYY-MM")
      ->check(MonthCheck());
  declination->callback(
      [&] { action = [&] { return RunDeclination(io, global, declinationPoint, month); }; });

  PointOptions fieldPoint;
  FieldOptions fieldOptions;
  std::string fieldModel;
  auto* field = app.add_subcommand(
      "field", "All field elements and their yearly changes at a point, date and height");
  AddPointOptions(*field, fieldPoint);
  AddFieldOptions(*field, fieldOptions, false);
  AddModelOption(*field, fieldModel);
  field->callback(
      [&] { action = [&] { return RunField(io, global, fieldPoint, fieldOptions, fieldModel); }; });

  PointOptions geoidPoint;
  auto* geoid = app.add_subcommand(
      "geoid", "EGM96 geoid height: metres of mean sea level above the WGS 84 ellipsoid");
  AddPointOptions(*geoid, geoidPoint);
  geoid->callback([&] { action = [&] { return RunGeoid(io, global, geoidPoint); }; });

  PointOptions utmPoint;
  auto* utm = app.add_subcommand(
      "utm", "UTM zone, projected coordinates, point scale and grid convergence of a point");
  AddPointOptions(*utm, utmPoint);
  utm->callback([&] { action = [&] { return RunUtm(io, global, utmPoint); }; });

  FieldOptions batchOptions;
  std::string inputPath = "-";
  std::string outputPath;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  auto* batch = app.add_subcommand(
      "batch",
      "Field at every point of a CSV file (lat,lon[,height][,date]; a header line allowed), "
      "CSV or JSON Lines out in input order");
  batch->add_option("FILE", inputPath, "Input CSV file, - for standard input (default)");
  batch
      ->add_option("-o,--output", outputPath,
                   "Output file, written whole or not at all (default: standard output)")
      ->type_name("OUT");
  AddThreadsOption(*batch, threads);
  AddFieldOptions(*batch, batchOptions, true);
  std::string batchModel;
  AddModelOption(*batch, batchModel);
  batch->callback([&] {
    action = [&] {
      return RunBatchCommand(io, global, batchOptions, batchModel, inputPath, outputPath, threads);
    };
  });

  auto* models = app.add_subcommand(
      "models",
      "The shipped models: epoch, validity, degree, the dates --model auto gives each, and the "
      "self-check against its published test values");
  models->callback([&] {
    action = [&] { return RunModelsCommand(io, global.Source(), global.OutputFormat()); };
  });

  std::string checkedCof;
  std::string testValues;
  auto* checkModel = app.add_subcommand(
      "check-model",
      "Check any coefficient file against a table of test values (the columns of "
      "models/<model>.testvalues.csv) as the self-check does");
  checkModel->add_option("FILE", checkedCof, "Coefficient file (the format of WMM.COF)")
      ->required();
  checkModel
      ->add_option("--test-values", testValues,
                   "CSV: decimal_year,height_km_above_ellipsoid,lat,lon,X,Y,Z,H,F,I,D,GV,Xdot,Ydot,"
                   "Zdot,Hdot,Fdot,Idot,Ddot (empty cell: not given)")
      ->required()
      ->type_name("CSV");
  checkModel->callback([&] {
    action = [&] {
      return RunCheckModelCommand(io, global.Source(), global.OutputFormat(), checkedCof,
                                  testValues);
    };
  });

  AddGridCommand(app, {io, global.data_dir, global.cof, global.format, global.format_option,
                       global.strict, action});
  AddMapCommand(app, {io, global.data_dir, global.cof, global.format, global.format_option,
                      global.strict, action});

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e, io.out, io.err);
      return kExitOk;
    }
    const std::string word = FirstWord(argc, argv);
    if (app.get_subcommands().empty() && !word.empty()) {
      std::string best;
      std::size_t bestDistance = 3;
      for (const auto* command : app.get_subcommands({})) {
        const std::size_t distance = EditDistance(Lowercase(word), command->get_name());
        if (distance == 0) {  // a real command whose options failed: CLI11's message says why
          best.clear();
          break;
        }
        if (distance < bestDistance) {
          bestDistance = distance;
          best = command->get_name();
        }
      }
      if (!best.empty()) {
        io.err << kProgram << ": error: unknown command \"" << Echo(word) << "\"; did you mean \""
               << best << "\"? (see --help)\n";
        return kExitUsage;
      }
    }
    if (const std::string unknown = UnknownOptionMessage(app, FindCommand(app, word), argc, argv);
        !unknown.empty()) {
      io.err << kProgram << ": error: " << unknown << " (see --help)\n";
      return kExitUsage;
    }
    app.exit(e, io.out, io.err);
    return kExitUsage;
  }
  return action ? action() : kExitUsage;
}

}  // namespace kelvor::cli
