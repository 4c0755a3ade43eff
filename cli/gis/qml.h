// QGIS layer styles (.qml files, QGIS 3's XML): the contour lines labelled with their value and
// the agonic line marked, the filled bands coloured by their range, and a raster's pseudocolour
// ramp. QGIS loads FILE.qml beside FILE.gpkg, FILE.shp or FILE.tif as the layer's default style.
#pragma once

#include <string>
#include <vector>

namespace kelvor::cli {

// A colour, each channel 0 to 255.
struct QmlColour {
  int r = 0, g = 0, b = 0;
};

// The colour the agonic line is drawn in on maps and in KML (#006E00).
inline constexpr QmlColour kAgonicColour = {0, 110, 0};

// The label QGIS shows on a line of value "value" (a QGIS expression): for the declination and
// the grid variation "3.5° E", "2° W" and "0°", for other elements the value and unit ("60°",
// "22000 nT", "0.1°/yr").
std::string ContourLabelExpression(const std::string& element, const std::string& unit);

// The style of a contour line layer (fields value, element, unit, ...): a rule renderer that
// draws the line of value 0 in kAgonicColour, 0.8 mm wide, labelled "Agonic line" for the
// declination ("0" otherwise), and every other line dark gray, 0.26 mm; labels along the lines
// from ContourLabelExpression.
std::string ContourLineQml(const std::string& element, const std::string& unit);

// One class of a graduated style: the features whose field lies in [lower, upper).
struct QmlRange {
  double lower = 0, upper = 0;
  QmlColour colour;
  std::string label;
};

// The style of a band layer: a graduated renderer on the middle of each band's lower and upper,
// one filled class per range without outlines.
std::string BandQml(const std::vector<QmlRange>& ranges);

// One stop of a colour ramp.
struct QmlStop {
  double value = 0;
  QmlColour colour;
  std::string label;
};

// The style of a raster: band 1 as a pseudocolour ramp interpolated linearly between the stops
// (ascending), values beyond the ends in the end colours.
std::string RasterQml(const std::vector<QmlStop>& stops);

// Text as XML character data or an attribute value: & < > " and ' escaped.
std::string XmlEscaped(const std::string& text);

}  // namespace kelvor::cli
