// What map and contour share: the grid of one element at the date, height and model of the
// options, and the contour lines written to their file.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/options.h"
#include "core/failure.h"
#include "gis/vector.h"
#include "map/contour.h"
#include "map/geojson.h"
#include "run/grid.h"
#include "run/output_files.h"

namespace kelvor::cli {

// The model (a usage error when it cannot be), the date and the height of every node of a grid
// of element (a key of MappedElements, checked by the option) on threads workers.
Failure ResolveElementGrid(const GlobalOptions& global, const FieldModelOptions& field,
                           const std::string& element, unsigned threads, GridOptions& grid);

// The contour lines into their open output at path, in format.
Failure WriteContourLines(const std::vector<ContourLine>& lines, const ContourSource& source,
                          const std::string& path, ContourFormat format, OutputFile& output);

}  // namespace kelvor::cli
