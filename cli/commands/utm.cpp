// `kelvor-cli utm`: the UTM zone of a point, its projected coordinates, point scale and grid
// convergence.
#include <cmath>
#include <cstdio>
#include <ostream>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "kelvor/error.h"
#include "kelvor/geodesy.h"
#include "kelvor_version.h"

namespace kelvor::cli {
namespace {

// Answers for a single point: the input is resolved first, then projected, then printed as a text
// table or as one record. RunUtm carries a UtmAnswer through these steps and returns at the first
// one that fails, so PrintUtm only ever receives a complete answer.
struct UtmOptions {
  PointOptions point;
};

// The coordinates stay as ResolvePoint gave them: UtmText normalizes the longitude for display,
// while the record prints it unchanged.
struct UtmAnswer {
  double latitude = 0;
  double longitude = 0;
  geomag::UtmPosition utm;
};

// A value that is zero at the printed precision (the convergence on the central meridian, the
// northing on the equator) prints as 0, not -0.000000.
double Printed(double value, double resolution) {
  // With resolution 1e-3, -0.0004 becomes 0.0 instead of printing as -0.000, while -0.0006 passes
  // through and prints as -0.001. A NaN fails the comparison and is returned as it is.
  return std::fabs(value) < resolution / 2 ? 0.0 : value;
}

std::string UtmText(const UtmAnswer& a) {
  const geomag::UtmPosition& utm = a.utm;
  // One buffer serves every row, so each row must be appended to text before the next snprintf
  // overwrites it.
  char line[160];
  std::string text = "UTM zone " + std::to_string(utm.zone) + utm.hemisphere +
                     ", central meridian " + FormatDms(utm.central_meridian_deg, Axis::kLongitude) +
                     "\n";
  text += "  at " + FormatDms(a.latitude, Axis::kLatitude) + ", " +
          FormatDms(NormalizeLongitude(a.longitude), Axis::kLongitude) + "\n\n";
  std::snprintf(line, sizeof line, "  %-13s %16s %16s\n", "", "scale 1", "UTM (k0 0.9996)");
  text += line;
  // Fourteen columns plus " m" fill the sixteen of the headings; the point scale has no unit and
  // takes all sixteen.
  std::snprintf(line, sizeof line, "  %-13s %14.3f m %14.3f m\n", "Easting",
                Printed(utm.easting_scale1_m, 1e-3), Printed(utm.easting_m, 1e-3));
  text += line;
  std::snprintf(line, sizeof line, "  %-13s %14.3f m %14.3f m\n", "Northing",
                Printed(utm.northing_scale1_m, 1e-3), Printed(utm.northing_m, 1e-3));
  text += line;
  std::snprintf(line, sizeof line, "  %-13s %16.7f %16.7f\n", "Point scale", utm.point_scale_scale1,
                utm.point_scale);
  text += line;
  // The degree sign follows the number, outside its field width, so its two bytes do not upset the
  // alignment.
  std::snprintf(line, sizeof line, "  %-13s %+15.6f\u00b0  (grid north east of true north +)\n",
                "Convergence", Printed(utm.convergence_deg, 1e-6));
  text += line;
  return text + "\n  WGS 84, Transverse Mercator (Kr\u00fcger series); Kelvor " +
         std::string(KELVOR_VERSION) + "\n";
}

// In the record, easting, northing and point_scale are the scale 1 values, and the utm_ keys hold
// those with k0 applied.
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
               {"central_meridian", a.utm.central_meridian_deg},
               {"easting", a.utm.easting_scale1_m + 0.0},
               {"northing", a.utm.northing_scale1_m + 0.0},
               {"convergence", a.utm.convergence_deg + 0.0},
               {"point_scale", a.utm.point_scale_scale1},
               {"utm_easting", a.utm.easting_m},
               {"utm_northing", a.utm.northing_m},
               {"utm_point_scale", a.utm.point_scale},
               {"kelvor", std::string(KELVOR_VERSION)}});
}

int RunUtm(const CommandContext& context, const UtmOptions& options) {
  const Io& io = context.io;
  UtmAnswer a;
  if (!ResolvePoint(io, options.point, a.latitude, a.longitude)) return kExitFailure;
  // UtmOf reports failure by throwing, which becomes a message and an exit status here.
  try {
    a.utm = geomag::UtmOf(a.latitude, a.longitude);
  } catch (const geomag::Error& e) {
    PrintError(io, e.what());
    return kExitFailure;
  }
  PrintUtm(io, context.global.OutputFormat(), a);
  return kExitOk;
}

}  // namespace

void AddUtmCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  // AddSubcommand must run first: it sets command, which is null until then and is dereferenced
  // below.
  auto& options = AddSubcommand(
      app, context, command, "utm",
      "UTM zone, projected coordinates, point scale and grid convergence of a point", RunUtm);
  AddPointOptions(*command, options.point);
}

}  // namespace kelvor::cli
