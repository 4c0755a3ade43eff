// `kelvor-cli geoid`: the EGM96 geoid height of a point, metres of mean sea level above the WGS 84
// ellipsoid.
#include <ostream>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "kelvor_version.h"

namespace kelvor::cli {
namespace {

// Looks up the geoid height of one point and prints it as text or as a record of named values.
// RunGeoid resolves the point, opens a calculator for the geoid alone and hands the height to
// PrintGeoidHeight; a step that fails ends the command before any result is printed.
struct GeoidOptions {
  PointOptions point;
};

void PrintGeoidHeight(const Io& io, Format format, double latitude, double longitude,
                      double height) {
  // Text rounds the height to two decimals and normalizes the longitude, so 190 is shown as 170
  // west; the record below gets both values as they were passed in.
  if (format == Format::kText) {
    io.out << "Geoid height " << Fixed(height, 2) << " m  (mean sea level above the WGS 84 "
           << "ellipsoid)\n"
           << "  at " << FormatDms(latitude, Axis::kLatitude) << ", "
           << FormatDms(NormalizeLongitude(longitude), Axis::kLongitude) << '\n'
           << "  EGM96, 15' grid, bilinear interpolation; Kelvor " << KELVOR_VERSION << '\n';
    return;
  }
  PrintRecord(io, format,
              {{"latitude", latitude},
               {"longitude", longitude},
               {"geoid_height", height},
               {"geoid", std::string("EGM96 15'")},
               {"kelvor", std::string(KELVOR_VERSION)}});
}

int RunGeoid(const CommandContext& context, const GeoidOptions& options) {
  const Io& io = context.io;
  double latitude = 0, longitude = 0;
  if (!ResolvePoint(io, options.point, latitude, longitude)) return kExitFailure;
  auto calculator = OpenCalculatorOrReport(io, context.global, Needs::kGeoid);
  if (!calculator) return kExitFailure;
  double height = 0;
  // Taken after opening and before the request, so that a failure quotes only the messages the
  // request itself logged.
  const std::size_t logStart = calculator->m_log.size();
  // The longitude is brought into [-180, 180] for the lookup alone; the error message and the
  // output keep the one the user's point resolved to.
  if (!calculator->WMM_GetGeoidHeight(latitude, NormalizeLongitude(longitude), height,
                                      calculator->m_geoid)) {
    std::string message = "no geoid height at latitude " + ReadableNumber(latitude) +
                          ", longitude " + ReadableNumber(longitude);
    for (const auto& text : LogMessagesSince(*calculator, logStart)) message += ": " + text;
    PrintError(io, message);
    return kExitFailure;
  }
  PrintGeoidHeight(io, context.global.OutputFormat(), latitude, longitude, height);
  return kExitOk;
}

}  // namespace

void AddGeoidCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  // This call also sets command, which is null until then, so the point options can only be added
  // after it.
  auto& options = AddSubcommand(
      app, context, command, "geoid",
      "EGM96 geoid height: metres of mean sea level above the WGS 84 ellipsoid", RunGeoid);
  AddPointOptions(*command, options.point);
}

}  // namespace kelvor::cli
