// `kelvor-cli declination`: the calculator dialog's request, unchanged: the declination at sea
// level on day 1 of a month from WMM.COF.
#include <cstdio>
#include <ostream>
#include <vector>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "core/clock.h"
#include "kelvor_version.h"

namespace kelvor::cli {
namespace {

struct DeclinationOptions {
  PointOptions point;
  std::string month;  // YYYY-MM; empty: this month
};

std::string MonthText(int year, int month) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
  return buffer;
}

// The month asked for, or this month; false after printing the message.
bool ResolveMonth(const Io& io, const std::string& text, int& year, int& month) {
  if (text.empty()) {
    const Day today = Today();
    year = today.year;
    month = today.month;
    return true;
  }
  const DateResult parsed = ParseMonth(text);
  if (!parsed.ok()) {
    PrintError(io, parsed.error);
    return false;
  }
  year = parsed.year;
  month = parsed.month;
  return true;
}

// What the request computed, for output.
struct Answer {
  double latitude = 0;
  double longitude = 0;
  double declination = 0;
  double geoid_height = 0;  // m
  ::CalendarDate used;      // the engine's
  ModelInfo model;
  std::vector<std::string> messages;  // the engine's, for the request
};

void PrintAnswer(const Io& io, Format format, const Answer& a) {
  if (format != Format::kText) {
    PrintRecord(io, format,
                {{"latitude", a.latitude},
                 {"longitude", a.longitude},
                 {"month", MonthText(a.used.year, a.used.month)},
                 {"decimal_year", a.used.decimal_year},
                 {"declination", a.declination},
                 {"geoid_height", a.geoid_height},
                 {"model", a.model},
                 {"warnings", a.messages}});
    return;
  }
  io.out << "Declination " << Fixed(a.declination, 2) << "\u00b0 "
         << (a.declination < 0   ? "(west)"
             : a.declination > 0 ? "(east)"
                                 : "")
         << '\n'
         << "  at " << FormatDms(a.latitude, Axis::kLatitude) << ", "
         << FormatDms(NormalizeLongitude(a.longitude), Axis::kLongitude)
         << ", mean sea level (EGM96 geoid height " << Fixed(a.geoid_height, 2) << " m)\n"
         << "  on " << MonthText(a.used.year, a.used.month) << "-01 (decimal year "
         << Fixed(a.used.decimal_year, 4) << ")\n"
         << "  " << a.model.name << " (epoch " << Shortest(a.model.epoch) << "), Kelvor "
         << KELVOR_VERSION << '\n';
}

int RunDeclination(const CommandContext& context, const DeclinationOptions& options) {
  const Io& io = context.io;
  Answer answer;
  if (!ResolvePoint(io, options.point, answer.latitude, answer.longitude)) return kExitFailure;
  int year = 0, month = 0;
  if (!ResolveMonth(io, options.month, year, month)) return kExitFailure;
  auto calculator = OpenCalculatorOrReport(io, context.global, Needs::kModelAndGeoid);
  if (!calculator) return kExitFailure;

  const std::size_t logStart = calculator->m_log.size();
  // The dialog's request; the longitude is taken into [-180, 180] (the same meridian) so that the
  // geoid grid, which ends at 180, has a height for it.
  answer.declination = calculator->ComputeDeclination(
      year, month, NormalizeLongitude(answer.longitude), answer.latitude);
  answer.messages = LogMessagesSince(*calculator, logStart);
  if (!HandleWarnings(io, context.global.strict, answer.messages)) return kExitFailure;

  answer.used = calculator->m_date;
  // At sea level the height above the ellipsoid is the geoid height the request applied (km).
  answer.geoid_height = calculator->m_geodetic.height_above_ellipsoid * 1000;
  answer.model = DescribeModel(*calculator);
  PrintAnswer(io, context.global.OutputFormat(), answer);
  return kExitOk;
}

}  // namespace

void AddDeclinationCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "declination",
      "The calculator dialog's request, unchanged: declination at sea level on day 1 of a month "
      "from WMM.COF (WMM2010; the engine computes years outside 2010-2015 as 2010 and says so). "
      "For today's declination use field, which chooses the current model",
      RunDeclination);
  AddPointOptions(*command, options.point);
  command->add_option("--month", options.month, "Month, YYYY-MM (default: this month)")
      ->type_name("YYYY-MM")
      ->check(MonthCheck());
}

}  // namespace kelvor::cli
