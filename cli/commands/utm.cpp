// `kelvor-cli utm`: the UTM zone of a point, its projected coordinates, point scale and grid
// convergence.
#include <cmath>
#include <cstdio>
#include <ostream>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "kelvor_version.h"

namespace kelvor::cli {
namespace {

struct UtmOptions {
  PointOptions point;
};

// Standard UTM scales the projection by k0 = 0.9996 about the false origin.
constexpr double kScale = 0.9996;
constexpr double kFalseEasting = 500000;

struct UtmAnswer {
  double latitude = 0;
  double longitude = 0;
  UtmParameters utm;    // at scale 1
  double easting = 0;   // m, UTM (scaled)
  double northing = 0;  // m, UTM (scaled)
  // Zone z is centred on 6z - 183 degrees east, a whole number; the engine's value comes back
  // from radians with an ulp of noise (-74.99999999999994).
  double CentralMeridian() const { return 6.0 * utm.zone - 183; }
};

// A value that is zero at the printed precision (the convergence on the central meridian, the
// northing on the equator) prints as 0, not -0.000000.
double Printed(double value, double resolution) {
  return std::fabs(value) < resolution / 2 ? 0.0 : value;
}

std::string UtmText(const UtmAnswer& a) {
  const UtmParameters& utm = a.utm;
  char line[160];
  std::string text = "UTM zone " + std::to_string(utm.zone) + utm.hemisphere +
                     ", central meridian " + FormatDms(a.CentralMeridian(), Axis::kLongitude) +
                     "\n";
  text += "  at " + FormatDms(a.latitude, Axis::kLatitude) + ", " +
          FormatDms(NormalizeLongitude(a.longitude), Axis::kLongitude) + "\n\n";
  std::snprintf(line, sizeof line, "  %-13s %16s %16s\n", "", "scale 1", "UTM (k0 0.9996)");
  text += line;
  std::snprintf(line, sizeof line, "  %-13s %14.3f m %14.3f m\n", "Easting",
                Printed(utm.easting, 1e-3), Printed(a.easting, 1e-3));
  text += line;
  std::snprintf(line, sizeof line, "  %-13s %14.3f m %14.3f m\n", "Northing",
                Printed(utm.northing, 1e-3), Printed(a.northing, 1e-3));
  text += line;
  std::snprintf(line, sizeof line, "  %-13s %16.7f %16.7f\n", "Point scale", utm.point_scale,
                kScale * utm.point_scale);
  text += line;
  std::snprintf(line, sizeof line, "  %-13s %+15.6f\u00b0  (grid north east of true north +)\n",
                "Convergence", Printed(utm.convergence, 1e-6));
  text += line;
  return text + "\n  WGS 84, Transverse Mercator (Kr\u00fcger series); Kelvor " +
         std::string(KELVOR_VERSION) + "\n";
}

void PrintUtm(const Io& io, Format format, const UtmAnswer& a) {
  if (format == Format::kText) {
    io.out << UtmText(a);
    return;
  }
  // "+ 0.0" writes a negative zero (the convergence and northing on the equator) as 0.
  PrintRecord(io, format,
              {{"latitude", a.latitude},
               {"longitude", a.longitude},
               {"zone", static_cast<std::int64_t>(a.utm.zone)},
               {"hemisphere", std::string(1, a.utm.hemisphere)},
               {"central_meridian", a.CentralMeridian()},
               {"easting", a.utm.easting + 0.0},
               {"northing", a.utm.northing + 0.0},
               {"convergence", a.utm.convergence + 0.0},
               {"point_scale", a.utm.point_scale},
               {"utm_easting", a.easting},
               {"utm_northing", a.northing},
               {"utm_point_scale", kScale * a.utm.point_scale},
               {"kelvor", std::string(KELVOR_VERSION)}});
}

int RunUtm(const CommandContext& context, const UtmOptions& options) {
  const Io& io = context.io;
  UtmAnswer a;
  if (!ResolvePoint(io, options.point, a.latitude, a.longitude)) return kExitFailure;
  if (a.latitude < -80.5 || a.latitude > 84.5) {
    PrintError(
        io, "latitude " + ReadableNumber(a.latitude) + " is outside the UTM zones [-80.5, 84.5]");
    return kExitFailure;
  }
  auto calculator = OpenCalculatorOrReport(io, context.global, Needs::kNothing);
  // As for the grid variation, the zone comes from the longitude taken into [-180, 180], so that
  // 240 and -120 are one point.
  GeodeticPoint geodetic;
  geodetic.latitude = a.latitude;
  geodetic.longitude = NormalizeLongitude(a.longitude);
  if (!calculator->WMM_GetGridConvergence(geodetic, a.utm)) {
    PrintError(io, "no UTM zone for latitude " + ReadableNumber(a.latitude) + ", longitude " +
                       ReadableNumber(a.longitude));
    return kExitFailure;
  }
  const double falseNorthing = a.utm.hemisphere == 'S' ? 10000000 : 0;
  a.easting = kFalseEasting + kScale * (a.utm.easting - kFalseEasting);
  a.northing = falseNorthing + kScale * (a.utm.northing - falseNorthing);
  PrintUtm(io, context.global.OutputFormat(), a);
  return kExitOk;
}

}  // namespace

void AddUtmCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "utm",
      "UTM zone, projected coordinates, point scale and grid convergence of a point", RunUtm);
  AddPointOptions(*command, options.point);
}

}  // namespace kelvor::cli
