// What a map shows, computed before anything is drawn: the area and its grid, the element and the
// horizontal intensity at every node, the contour levels and the titles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/library.h"
#include "geomag/elements.h"
#include "geomag/field_defaults.h"
#include "geomag/grid_axes.h"
#include "map/geojson.h"
#include "run/grid.h"

namespace kelvor::cli {

// The most nodes a map computes and hands to GMT. A map holds about ten float arrays of this
// size (the element, H, their copies for GMT, the colour positions, the zones): some 45 bytes a
// node, 250 MB at most; a finer grid would add nothing a picture can show.
inline constexpr std::uint64_t kMaxMapNodes = 4'000'000;

// The kind of picture a file name asks for, by its extension in any case (.png, .pdf).
enum class PictureFormat { kNone, kPng, kPdf };
PictureFormat PictureFormatOf(const std::string& path);

struct Picture {
  GridAxes axes;
  Region region;
  const ElementInfo* element = nullptr;
  std::vector<float> values;          // the element, row-major from the north
  std::vector<float> horizontal;      // H, nT
  std::vector<float> contour_values;  // the values contours are traced on (see ContourValues)
  double min = 0, max = 0;            // of the finite values
  std::vector<double> levels;         // contour levels, ascending
  double interval = 1;                // between the levels
  std::string title;
  std::string subtitle;
  PictureFormat format = PictureFormat::kPng;
  // Set for a difference map: the model whose values were subtracted from the model's (as
  // outputs name it, "WMM-2025"); values then hold the difference, angles taken into
  // (-180, 180].
  std::string difference_from;
  // A PNG whose pixels are to map affinely to a coordinate reference system (a world file): the
  // map is then drawn in Mercator or plate carree (FrameOf's affine frame).
  bool georeferenced = false;
};

// The region of --region (the whole globe when empty) and its grid at --step (when empty, 1
// degree for the whole globe, otherwise about 300 nodes along the longer side, at a step of 1,
// 2, 2.5 or 5 times a power of ten), with the region's edges as nodes. A kData failure when the
// region is malformed or narrower than 0.001 degrees (about 100 m, where GMT's coastlines took
// gigabytes), narrower than the step, or the grid has more than kMaxMapNodes nodes.
Failure ResolveArea(const std::string& regionText, const std::string& stepText, Picture& picture);

// --interval as given (nothing when empty): a kData failure when it is not positive or larger than
// 1e6 (no element spans a million of its unit, and larger numbers only reach GMT's text).
Failure ResolveInterval(const std::string& text, std::optional<double>& interval);

// The element and H at every node of picture.axes, computed as `grid` and `field` compute them
// (grid.element is picture.element). A failure of the computation or a stop signal (kInterrupted)
// is returned; result holds the model, the date and the warnings.
Failure ComputePicture(const GridOptions& grid, Picture& picture, GridResult& result);

// The warnings of the computation for standard error: the date outside the model's validity,
// nodes at a height outside the model's domain.
std::vector<std::string> PictureWarnings(const GridResult& result);

// picture.values less other's values at the same nodes, the one minus the other (angles into
// (-180, 180]), naming otherModel as what was subtracted: a map of where two models differ.
void SubtractPicture(Picture& picture, const Picture& other, const std::string& otherModel);

// The range of the values, the contour levels at interval (when none is given, DefaultInterval of
// the traced values) and the interval used. A kData failure when the levels would be more than
// 1000, or more than 1e15 intervals from 0 (where whole multiples are no longer exact).
Failure SetLevels(Picture& picture, std::optional<double> interval);

// The title (the element, its chart's name, the date) and the subtitle (the model, the height,
// the interval, Kelvor's version), as safe GMT text.
void SetTitles(Picture& picture, const FieldDefaults& defaults, const GridResult& result);

// How the picture's contour lines were made, for their GeoJSON.
ContourSource ContourSourceOf(const Picture& picture, const FieldDefaults& defaults,
                              const GridResult& result);

}  // namespace kelvor::cli
