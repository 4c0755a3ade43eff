// A regular longitude/latitude grid of the field over a region at one date: computed on many
// threads, handed to the caller row by row from north to south, in order, in bounded memory.
//
//   kelvor::geomag::GridRequest request;
//   request.west_deg = 5; request.east_deg = 15; request.south_deg = 44; request.north_deg = 48;
//   request.step_deg = 0.5;
//   request.decimal_year = 2026.0;
//   kelvor::geomag::ComputeGrid(catalogue, request, [](const kelvor::geomag::GridRow& row) {
//     // row.latitude_deg, row.longitude_deg[i], row.values[i] (the declination of node i)
//     return true;  // false stops the grid
//   });
//
// Every node is the point computation's answer for that place, to the bit (as
// Calculator::Compute), with the sums a row shares computed once when the height is above the
// ellipsoid.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kelvor/catalogue.h"
#include "kelvor/export.h"
#include "kelvor/field.h"

namespace kelvor::geomag {

struct GridRequest {
  // The region: nodes from its north-west corner every step_deg east and south, up to its east
  // and south edges (which are nodes when the step divides the region).
  double west_deg = -180, east_deg = 180, south_deg = -90, north_deg = 90;
  double step_deg = 1;
  double height_m = 0;  // at every node
  HeightReference height_reference = HeightReference::kMeanSeaLevel;
  double decimal_year = 0;
  ModelChoice model;
  // What each node keeps: any of the elements, rates and uncertainties (not the geoid height or
  // geomagnetic coordinates).
  std::vector<Quantity> quantities = {Quantity::kDeclination};
  unsigned threads = 0;  // 0: one per processor
  // Set by another thread to stop; the call then throws kCancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// One row of the grid, valid during the call of the sink.
struct GridRow {
  int row = 0;  // 0 is the north edge
  double latitude_deg = 0;
  std::span<const double> longitude_deg;  // west to east
  // The quantities of each node, node after node: values[i * quantities + q].
  std::span<const double> values;
};

struct GridSummary {
  int rows = 0, columns = 0;
  ModelSummary model;                      // one date, so one model
  std::uint64_t caution_nodes = 0;         // H below 6000 nT
  std::uint64_t unreliable_nodes = 0;      // H below 2000 nT (the blackout zone)
  std::uint64_t outside_height_nodes = 0;  // outside the model's heights
  std::vector<std::string> warnings;       // for people: validity, heights, weak field
};

// Computes the grid, handing its rows to sink in order on the calling thread; holds at most two
// rows per thread. Throws Error: kInvalidArgument for a region or step that is not a grid (a
// step not positive, an edge beyond its side, a row of more than 1,000,000 nodes), a quantity a
// grid does not keep, or one the model claims no uncertainty for; kOutOfRange for a date no
// model applies to or the first node that cannot be computed, named; kDataFile as
// Calculator::Compute; kCancelled when cancel is set or sink returns false.
KELVOR_API GridSummary ComputeGrid(const std::shared_ptr<const Catalogue>& catalogue,
                                   const GridRequest& request,
                                   const std::function<bool(const GridRow&)>& sink);

}  // namespace kelvor::geomag
