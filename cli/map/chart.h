// The drawing of a map with GMT, one layer after the other: the field in colour, the compass
// zones, the contour lines and the zero line, the zones' edges, coastlines and borders, the
// graticule with the titles, the colour bar and the legend; then the page converted to PNG or PDF.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/failure.h"
#include "map/contour.h"
#include "map/picture.h"

namespace kelvor::cli {

// Draws picture with GMT's files in directory (private to this map, see PrivateDirectory) and
// sets pictureFile to the picture it made there; when contours is given, traces the contour
// lines into it. Stops between GMT's modules once cancel holds a signal (kInterrupted); other
// failures (GMT missing or failing, a file that cannot be written) are kOutputWrite, the message
// saying what failed.
Failure DrawChart(const Picture& picture, const std::string& directory, std::string& pictureFile,
                  std::vector<ContourLine>* contours, const std::atomic<int>& cancel);

}  // namespace kelvor::cli
