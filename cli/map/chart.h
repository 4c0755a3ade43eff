// The drawing of a map with GMT, one layer after the other: the field in colour, the compass
// zones, the contour lines and the zero line, the zones' edges, coastlines and borders, the
// graticule with the titles, the colour bar and the legend; then the page converted to PNG or PDF.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "core/failure.h"
#include "map/contour.h"
#include "map/labels.h"
#include "map/picture.h"

namespace kelvor::cli {

// Draws picture with GMT's files in directory (private to this map, see PrivateDirectory) and
// sets pictureFile to the picture it made there; when contours is given, traces the contour
// lines into it. Stops between GMT's modules once cancel holds a signal (kInterrupted); other
// failures (GMT missing or failing, a file that cannot be written) are kOutputWrite, the message
// saying what failed.
// For a georeferenced picture (Picture::georeferenced, a PNG), georeference is set to its world
// file and the reference system it is in.
struct MapGeoreference {
  std::array<double, 6> world{};  // A, D, B, E, C, F
  std::string crs;                // "EPSG:3395" or "EPSG:4326"
};
Failure DrawChart(const Picture& picture, const std::string& directory, std::string& pictureFile,
                  std::vector<ContourLine>* contours, const std::atomic<int>& cancel,
                  MapGeoreference* georeference = nullptr);

// The contour labels DrawChart would place on picture, and the frame they keep inside (its
// outline on the page, cm from its lower-left corner: the region's south, east, north and west
// edges in turn from its south-west corner, kFrameEdgePoints equally spaced points of longitude
// or latitude each), chosen with GMT's files in directory.
inline constexpr int kFrameEdgePoints = 100;
Failure ChartLabels(const Picture& picture, const std::string& directory,
                    std::vector<PlacedLabel>& labels, std::vector<PagePoint>& frame);

// The rows of the PNG file at path (from its IHDR chunk), or 0 when it is no PNG.
int PngRows(const std::string& path);

}  // namespace kelvor::cli
