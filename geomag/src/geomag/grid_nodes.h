// The nodes of a regular longitude/latitude grid: what a node keeps of the point computation,
// how a piece of a row is computed (sharing the row's sums over the degree where the height
// above the ellipsoid is the same at every node), and the checks and warnings of a whole grid.
// The threads that spread the pieces and the order they are handed out in are the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geomag/elements.h"
#include "geomag/field_session.h"
#include "geomag/grid_axes.h"
#include "geomag/model_catalogue.h"
#include "geomag/point.h"

namespace kelvor::geomag {

// One computed node: three numbers, so that the rows in flight stay small.
struct GridNode {
  double value = 0;                 // the element of GridNodeSettings::element
  double horizontal_intensity = 0;  // nT, for the compass zones
  double geoid_height = 0;          // m: the EGM96 geoid height applied (0 above the ellipsoid)
};

// What every node of a grid is computed with and keeps.
struct GridNodeSettings {
  const ElementInfo* element = nullptr;  // the element each node keeps; nullptr: declination
  // Elements whose values each node keeps besides, node after node (none: only `element`).
  std::vector<const ElementInfo*> elements;
  double height = 0;  // metres above height_ref, at every node
  HeightRef height_ref = HeightRef::kMeanSeaLevel;
  bool strict = false;  // a warning at a node stops the grid as an error

  // The element each node keeps: element, declination when none is set.
  const ElementInfo& NodeElement() const {
    return element != nullptr ? *element : Elements().front();
  }
};

// The nodes of a grid with a weak horizontal field and those outside the model's heights.
struct GridNodeCounts {
  std::uint64_t caution = 0;         // H below 6000 nT
  std::uint64_t unreliable = 0;      // H below 2000 nT
  std::uint64_t outside_height = 0;  // height above the ellipsoid outside the model's domain

  void Add(const GridNodeCounts& other) {
    caution += other.caution;
    unreliable += other.unreliable;
    outside_height += other.outside_height;
  }
};

// Why the grid's model cannot give what settings asks, or empty: an uncertainty where the model
// claims none (no error model, or a date outside its validity) would be a grid without a single
// value; under strict, the date outside the model's validity.
std::string GridModelProblem(const GridNodeSettings& settings,
                             const ModelCatalogue::Selection& model);

// Computes the nodes of row `row` of axes from column first up to, not including, end with
// model (on the grid's date) and geodesy (the geoid lookup, the UTM grid), into nodes (one per
// column) and values (settings.elements of each node), counting into counts. geoid: the EGM96 grid,
// read elsewhere and only read here. False with the failed node named in error ("latitude 10,
// longitude 20: ..."), as the first warning is under settings.strict.
bool ComputeGridNodes(CWMMCalculator& geodesy, const ModelCatalogue::Selection& model,
                      const GeoidGrid& geoid, const GridAxes& axes,
                      const GridNodeSettings& settings, int row, int first, int end,
                      std::vector<GridNode>& nodes, std::vector<double>& values,
                      GridNodeCounts& counts, std::string& error);

// The warning for the nodes of a finished grid outside the model's heights, or nullopt when
// there are none.
std::optional<std::string> GridHeightWarning(const GridNodeSettings& settings,
                                             const std::string& model, const GridNodeCounts& counts,
                                             std::uint64_t nodes);

// The warnings of a finished grid for people: the date outside the model's validity, the nodes
// outside the model's heights, and how many nodes have a weak horizontal field.
std::vector<std::string> GridWarningTexts(const std::optional<std::string>& validity,
                                          const std::optional<std::string>& height,
                                          const GridNodeCounts& counts, std::uint64_t nodes);

}  // namespace kelvor::geomag
