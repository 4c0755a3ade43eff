// Where a map's contour labels go: points on the traced lines, in the frame's page coordinates,
// chosen so that every label lies inside the frame with a margin and no two labels touch. GMT is
// then given these points as fixed label positions and draws each label along its line there.
#pragma once

#include <string>
#include <vector>

#include "core/library.h"
#include "map/contour.h"

namespace kelvor::cli {

// A point on the page, cm from the frame's lower-left corner (the page's origin).
struct PagePoint {
  double x = 0;
  double y = 0;
};

// One contour line to be labelled: its vertices in longitude and latitude (as GMT traced them)
// and the same vertices on the page.
struct LabelLine {
  double value = 0;
  std::vector<LonLat> lonlat;
  std::vector<PagePoint> page;
};

// How labels look and keep apart, page lengths in cm.
struct LabelStyle {
  double font_points = 6.5;        // the text's size
  bool bold = false;               // Helvetica-Bold instead of Helvetica
  double pad_x = 1.0 / 72 * 2.54;  // the box's clearance left and right of the text (1 point)
  double pad_y = 0.5 / 72 * 2.54;  // above and below (half a point)
};

// A label chosen: where it stands on its line, its box on the page (centred on the point,
// turned by angle, radians counter-clockwise from the page's x axis) and its text.
struct PlacedLabel {
  double value = 0;
  std::string text;
  LonLat at;         // the line's vertex the label is centred on
  PagePoint centre;  // the same point on the page
  double angle = 0;
  double half_width = 0, half_height = 0;  // of the box, cm
};

// The width of text set in Helvetica (or Helvetica-Bold) at points, in cm: the fonts' advance
// widths for digits, the sign, the decimal point and the space (others counted as a digit).
double TextWidth(const std::string& text, double points, bool bold);

// The corners of the label's box grown by margin on every side, counter-clockwise.
std::vector<PagePoint> BoxCorners(const PlacedLabel& label, double margin);

// True when a polygon (the frame, its vertices in order) holds the whole box of label grown by
// margin: its corners inside, and no edge of the polygon crossing the box.
bool BoxInside(const PlacedLabel& label, double margin, const std::vector<PagePoint>& frame);

// True when the boxes of a and b, each grown by half of gap, overlap.
bool BoxesOverlap(const PlacedLabel& a, const PlacedLabel& b, double gap);

// Rules for choosing label positions, cm.
struct LabelSpacing {
  double along = 4;    // between two labels of one line, measured along it
  double between = 1;  // the least gap between the boxes of any two labels
};

// Labels for lines, the earlier lines first: along each line, at about spacing.along from one
// another, at a vertex where the line runs nearly straight under the label, turned along the
// line, with the box inside frame by a margin of half its height and clear of every label
// already placed (including those in placed, which the new ones are appended to). texts holds
// each line's label text and style its look. A line with no such vertex has no label.
void PlaceLabels(const std::vector<LabelLine>& lines, const std::vector<std::string>& texts,
                 const LabelStyle& style, const LabelSpacing& spacing,
                 const std::vector<PagePoint>& frame, std::vector<PlacedLabel>& placed);

}  // namespace kelvor::cli
