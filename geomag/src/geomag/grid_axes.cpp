#include "geomag/grid_axes.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <iterator>
#include <string_view>
#include <system_error>

#include "text/text.h"

namespace kelvor::geomag {

using namespace text;
namespace {

// Largest number of columns or rows: node indices are ints.
constexpr double kMaxNodesPerAxis = INT_MAX;

// Node count along an axis of `range` degrees at `step`, or a message.
bool StepsAlong(double range, double step, bool fitted, const char* axis, double& steps,
                std::string& error) {
  if (!std::isfinite(step) || !(step > 0)) {
    error = "step " + ReadableNumber(step) + " is not a positive number of degrees";
    return false;
  }
  // A relative allowance of a few ulps, so that 62 / 0.1 counts 620 steps, not 619.
  const double exact = range / step;
  steps = fitted ? std::ceil(exact * (1 - 1e-12)) : std::floor(exact * (1 + 1e-12));
  if (fitted && steps < 1) steps = 1;
  if (steps + 1 > kMaxNodesPerAxis) {
    // A count beyond 10^15 reads as "more than" that, in plain digits like every other.
    const std::string count =
        steps + 1 < 1e15 ? ReadableNumber(steps + 1) : "more than 1000000000000000";
    error = "step " + ReadableNumber(step) + " gives " + count + " " + axis + "; at most " +
            std::to_string(INT_MAX);
    return false;
  }
  return true;
}

// Digits after the point in the shortest decimal that reads back as value (0.1: 1, 1e-05: 5,
// 18.402777777777779: 15).
int DecimalPlaces(double value) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, std::end(buffer), value, std::chars_format::fixed);
  if (ec != std::errc()) return INT_MAX;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const auto point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// Sets axes' decimal unit when the region's edges and the step are whole numbers of one unit,
// every numerator and divisor of a node stays below 2^53 (so exact in int64 and in a double;
// twice the nodes' for the corners) and a unit divides into doubles exactly (10^decimals is exact
// up to 10^22). lonSteps and latSteps are the fitted grid's steps across the region, or 0.
void SetDecimalUnits(const Region& region, double step, double lonSteps, double latSteps,
                     GridAxes& axes) {
  // A grid of `step` needs its west and north edges and the step in units, a fitted one its
  // four edges.
  const bool fitted = lonSteps > 0;
  const double values[4] = {region.west, region.north, fitted ? region.east : step,
                            fitted ? region.south : step};
  int decimals = 0;
  for (int i = 0; i < (fitted ? 4 : 3); ++i)
    decimals = std::max(decimals, DecimalPlaces(values[i]));
  if (decimals > 15) return;
  const double scale = std::pow(10.0, decimals);
  const double largest = std::max({std::fabs(region.west), std::fabs(region.east),
                                   std::fabs(region.south), std::fabs(region.north)});
  const double steps = std::max({lonSteps, latSteps, 1.0});
  if (4 * (largest + step) * scale * steps >= 0x1p53) return;
  std::int64_t units[4] = {};
  for (int i = 0; i < (fitted ? 4 : 3); ++i) {
    units[i] = std::llround(values[i] * scale);
    if (static_cast<double>(units[i]) / scale != values[i]) return;
  }
  const std::int64_t west = units[0], north = units[1], east = units[2], south = units[3];
  const std::int64_t stepUnits = units[2];
  axes.decimals = decimals;
  if (fitted) {
    const auto n = static_cast<std::int64_t>(lonSteps), m = static_cast<std::int64_t>(latSteps);
    axes.west_units = n * west;
    axes.lon_step_units = east - west;
    axes.lon_divisor = static_cast<double>(n) * scale;
    axes.north_units = m * north;
    axes.lat_step_units = north - south;
    axes.lat_divisor = static_cast<double>(m) * scale;
  } else {
    axes.west_units = west;
    axes.lon_step_units = stepUnits;
    axes.lon_divisor = scale;
    axes.north_units = north;
    axes.lat_step_units = stepUnits;
    axes.lat_divisor = scale;
  }
  // The steps as the doubles nearest them, as the nodes are.
  axes.lon_step = static_cast<double>(axes.lon_step_units) / axes.lon_divisor;
  axes.lat_step = static_cast<double>(axes.lat_step_units) / axes.lat_divisor;
}

bool MakeAxes(const Region& region, double step, bool fitted, GridAxes& axes, std::string& error) {
  double lonSteps = 0, latSteps = 0;
  if (!StepsAlong(region.east - region.west, step, fitted, "columns", lonSteps, error) ||
      !StepsAlong(region.north - region.south, step, fitted, "rows", latSteps, error))
    return false;
  axes.west = region.west;
  axes.north = region.north;
  axes.east_limit = region.east;
  axes.south_limit = region.south;
  axes.columns = static_cast<int>(lonSteps) + 1;
  axes.rows = static_cast<int>(latSteps) + 1;
  axes.lon_step = fitted ? (region.east - region.west) / lonSteps : step;
  axes.lat_step = fitted ? (region.north - region.south) / latSteps : step;
  axes.decimals = -1;
  SetDecimalUnits(region, step, fitted ? lonSteps : 0, fitted ? latSteps : 0, axes);
  return true;
}

}  // namespace

bool GridAxesOf(const Region& region, double step, GridAxes& axes, std::string& error) {
  return MakeAxes(region, step, false, axes, error);
}

bool CellGridAxesOf(const Region& region, double step, GridAxes& axes, std::string& error) {
  double lonCells = 0, latCells = 0;
  if (!StepsAlong(region.east - region.west, step, false, "columns", lonCells, error) ||
      !StepsAlong(region.north - region.south, step, false, "rows", latCells, error) ||
      !RegionHoldsStep(region, step, error))
    return false;
  // The nodes' grid of `step` from the first cell's centre, within the last cell's centre.
  axes.columns = static_cast<int>(lonCells);
  axes.rows = static_cast<int>(latCells);
  axes.lon_step = axes.lat_step = step;
  axes.west = region.west + step / 2;
  axes.north = region.north - step / 2;
  axes.east_limit = region.west + (lonCells - 0.5) * step;
  axes.south_limit = region.north - (latCells - 0.5) * step;
  axes.decimals = -1;
  axes.cells = true;
  // In units of the edges' and the step's decimals, halved: the centre 2 west + step over twice
  // the divisor, each next one 2 step further (exact as the nodes of any grid are).
  GridAxes units;
  SetDecimalUnits(region, step, 0, 0, units);
  if (units.decimals >= 0 && units.lon_divisor * 2 < 0x1p53) {
    axes.decimals = units.decimals;
    axes.west_units = 2 * units.west_units + units.lon_step_units;
    axes.north_units = 2 * units.north_units - units.lat_step_units;
    axes.lon_step_units = 2 * units.lon_step_units;
    axes.lat_step_units = 2 * units.lat_step_units;
    axes.lon_divisor = axes.lat_divisor = 2 * units.lon_divisor;
    axes.west = static_cast<double>(axes.west_units) / axes.lon_divisor;
    axes.north = static_cast<double>(axes.north_units) / axes.lat_divisor;
    axes.east_limit =
        static_cast<double>(axes.west_units + (axes.columns - 1) * axes.lon_step_units) /
        axes.lon_divisor;
    axes.south_limit =
        static_cast<double>(axes.north_units - (axes.rows - 1) * axes.lat_step_units) /
        axes.lat_divisor;
  }
  return true;
}

bool RegionHoldsStep(const Region& region, double step, std::string& error) {
  // The allowance of StepsAlong, so that a side of exactly one step (0.3 at 0.1 * 3) holds it.
  const auto holds = [step](double from, double to) {
    return (to - from) / step * (1 + 1e-12) >= 1;
  };
  if (!holds(region.west, region.east))
    error = "region: west " + ReadableNumber(region.west) + " to east " +
            ReadableNumber(region.east) + " is narrower than the step " + ReadableNumber(step) +
            " degrees";
  else if (!holds(region.south, region.north))
    error = "region: south " + ReadableNumber(region.south) + " to north " +
            ReadableNumber(region.north) + " is narrower than the step " + ReadableNumber(step) +
            " degrees";
  else
    return true;
  return false;
}

bool FittedGridAxes(const Region& region, double step, GridAxes& axes, std::string& error) {
  return MakeAxes(region, step, true, axes, error);
}

}  // namespace kelvor::geomag
