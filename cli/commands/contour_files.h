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
#include "map/picture.h"
#include "run/grid.h"
#include "run/output_files.h"

namespace kelvor::cli {

// The area of a chart or of contour lines and the element they show, as the options give them.
struct AreaOptions {
  std::string region;    // --region W/E/S/N, or empty
  bool global = false;   // --global
  std::string step;      // --step, or empty for the default
  std::string interval;  // --interval, or empty for the default
  std::string element = "declination";
};

// The help of the options AddAreaOptions adds, as each command words it.
struct AreaHelp {
  const char* region;
  const char* step;
  const char* interval;
};

// --region (or --global), --step, --interval and --element.
void AddAreaOptions(CLI::App& command, AreaOptions& options, const AreaHelp& help);

// Checks while the command line is parsed that a contour file's name gives its format.
CLI::Validator ContourFileCheck();

// The model (a usage error when it cannot be), the date and the height of every node of a grid
// of element (a key of MappedElements, checked by the option) on threads workers.
Failure ResolveElementGrid(const GlobalOptions& global, const FieldModelOptions& field,
                           const std::string& element, unsigned threads, GridOptions& grid);

// The element, unit, interval and provenance of contour lines, as their files describe them.
ContourCollectionInfo ContourInfoOf(const ContourSource& source);

// The contour lines into their open output at path, in format (not a Shapefile).
Failure WriteContourLines(const std::vector<ContourLine>& lines, const ContourSource& source,
                          const std::string& path, ContourFormat format, OutputFile& output);
// The filled bands between consecutive levels of the picture (its levels and the multiples of
// its interval just below and above them, so that the bands cover every value), as polygons into
// the open output at path (out), or the Shapefile at path (shp) when out is null.
Failure WriteContourBands(const Picture& picture, const ContourSource& source,
                          const std::string& path, ContourFormat format, OutputFile* out,
                          ShapefileOutput* shp);
// The QGIS style (.qml) of the picture's contour lines, or of its bands: each band in the map's
// colour at its middle value (MakePalette of the picture's range).
std::string ContourStyle(const Picture& picture, bool bands);
// The QGIS style (.qml) of a raster of element whose values span [min, max]: a pseudocolour
// ramp through the map's colours (MakePalette), with 0, where the range crosses it, in the
// agonic line's colour.
std::string RasterStyle(const ElementInfo& element, double min, double max);
// The name of the style file beside a contour file or raster: lines.qml for lines.gpkg.
std::string StylePathOf(const std::string& path);

// The contour lines as the Shapefile at path.
Failure WriteContourLines(const std::vector<ContourLine>& lines, const ContourSource& source,
                          const std::string& path, ShapefileOutput& output);

}  // namespace kelvor::cli
