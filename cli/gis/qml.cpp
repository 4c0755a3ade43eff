/*
 * Builds QGIS style documents as strings, for contour lines, filled bands and rasters, and writes
 * no file itself. Each of the three style functions starts from the same header, appends its
 * renderer and closes the root element, so the pieces must be joined in document order. Small
 * helpers supply the colour texts, option elements and symbols. Renderer entries point to symbols
 * by name, so the names given to the symbol helpers must match those references. Free text such as
 * labels and expressions is escaped once, at the point where it enters an attribute.
 */
#include "gis/qml.h"

#include <cstdio>

#include "core/library.h"
#include "text/text.h"

namespace kelvor::cli {

namespace {

// The start of every style: the document type QGIS writes and the version it was made for.
constexpr const char* kHeader =
    "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n"
    "<qgis version=\"3.22.0\" styleCategories=\"Symbology|Labeling\">\n";

// Symbol options and the label text colour take this form, with a fixed opaque alpha: {0, 110, 0}
// gives "0,110,0,255". Channels are written as they are, without the masking that HexColour does.
std::string ColourText(const QmlColour& colour) {
  return std::to_string(colour.r) + "," + std::to_string(colour.g) + "," +
         std::to_string(colour.b) + ",255";
}

// The ramp's items take this form, which has no alpha: {0, 110, 0} gives "#006e00".
std::string HexColour(const QmlColour& colour) {
  // Holds exactly '#', six digits and the terminating null. The masks below keep each channel to
  // two digits, so that the text always fits; a channel of 256 would come out as 00.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r & 0xff, colour.g & 0xff,
                colour.b & 0xff);
  return text;
}

// Escapes the value but not the name, so callers pass the value raw and a name that needs no
// escaping.
std::string Option(const std::string& name, const std::string& value) {
  return "          <Option type=\"QString\" name=\"" + name + "\" value=\"" + XmlEscaped(value) +
         "\"/>\n";
}

// The name is what a rule's symbol attribute refers to; it goes in unescaped. The width is in
// millimetres, as the unit option says.
std::string LineSymbol(const std::string& name, const QmlColour& colour, double widthMm) {
  return "      <symbol type=\"line\" name=\"" + name +
         "\" alpha=\"1\" clip_to_extent=\"1\" force_rhr=\"0\">\n"
         "        <layer class=\"SimpleLine\" enabled=\"1\" locked=\"0\" pass=\"0\">\n"
         "         <Option type=\"Map\">\n" +
         Option("line_color", ColourText(colour)) + Option("line_style", "solid") +
         Option("line_width", Shortest(widthMm)) + Option("line_width_unit", "MM") +
         Option("capstyle", "round") + Option("joinstyle", "round") +
         "         </Option>\n"
         "        </layer>\n"
         "      </symbol>\n";
}

std::string FillSymbol(const std::string& name, const QmlColour& colour) {
  return "      <symbol type=\"fill\" name=\"" + name +
         "\" alpha=\"1\" clip_to_extent=\"1\" force_rhr=\"0\">\n"
         "        <layer class=\"SimpleFill\" enabled=\"1\" locked=\"0\" pass=\"0\">\n"
         "         <Option type=\"Map\">\n" +
         Option("color", ColourText(colour)) + Option("style", "solid") +
         Option("outline_style", "no") +
         "         </Option>\n"
         "        </layer>\n"
         "      </symbol>\n";
}

// What the bands are classed by: the middle of each band's range, which lies inside one class
// (QGIS puts a value on a boundary into the class below it).
constexpr const char* kBandMiddle = "(\"lower\" + \"upper\") / 2";

}  // namespace

// Works in one pass over the input, so the ampersands it adds are not escaped again. Calling it on
// text already escaped does change it: "<" becomes "&lt;", then "&amp;lt;". Bytes of multi-byte
// UTF-8 characters, such as the degree sign, match no case and pass through.
std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Returns the expression unescaped, with its quotes; ContourLineQml escapes it for the attribute.
// In the signed form the west branch negates the value, so -2 with unit "deg" reads "2° W" and not
// "-2° W".
std::string ContourLabelExpression(const std::string& element, const std::string& unit) {
  // The degree sign follows the number directly, while other units bring their own space: "nT"
  // becomes " nT".
  const std::string symbol = unit == "deg" ? "\u00b0" : unit == "deg/yr" ? "\u00b0/yr" : " " + unit;
  if (element == "declination" || element == "grid_variation")
    return "CASE WHEN \"value\" = 0 THEN '0" + symbol + "' WHEN \"value\" > 0 THEN " +
           "to_string(\"value\") || '" + symbol + " E' ELSE to_string(-\"value\") || '" + symbol +
           " W' END";
  // The sign stays in the number here: -60 with unit "deg" reads "-60°".
  return "to_string(\"value\") || '" + symbol + "'";
}

// The ELSE rule takes the lines that the zero rule's filter does not match, so each line is drawn
// by one of the two. Their symbol attributes "0" and "1" are the names passed to LineSymbol below.
std::string ContourLineQml(const std::string& element, const std::string& unit) {
  const QmlColour gray = {51, 51, 51};
  const std::string zero = element == "declination" ? "Agonic line" : "0";
  std::string qml = kHeader;
  qml +=
      "  <renderer-v2 type=\"RuleRenderer\" symbollevels=\"0\" enableorderby=\"0\" "
      "forceraster=\"0\">\n"
      "    <rules key=\"rules\">\n"
      "      <rule key=\"zero\" symbol=\"0\" label=\"" +
      XmlEscaped(zero) + "\" filter=\"" + XmlEscaped("\"value\" = 0") +
      "\"/>\n"
      "      <rule key=\"lines\" symbol=\"1\" label=\"" +
      XmlEscaped(element) + " lines\" filter=\"ELSE\"/>\n" +
      "    </rules>\n"
      "    <symbols>\n" +
      LineSymbol("0", kAgonicColour, 0.8) + LineSymbol("1", gray, 0.26) +
      "    </symbols>\n"
      "  </renderer-v2>\n"
      "  <labeling type=\"simple\">\n"
      "    <settings calloutType=\"simple\">\n"
      "      <text-style fieldName=\"" +
      XmlEscaped(ContourLabelExpression(element, unit)) +
      "\" isExpression=\"1\" fontSize=\"8\" fontSizeUnit=\"Point\" textColor=\"" +
      ColourText(gray) +
      "\" fontFamily=\"Sans Serif\" namedStyle=\"Regular\">\n"
      "        <text-buffer bufferDraw=\"1\" bufferSize=\"0.8\" bufferSizeUnits=\"MM\" "
      "bufferColor=\"255,255,255,255\"/>\n"
      "      </text-style>\n"
      "      <placement placement=\"2\" placementFlags=\"10\" repeatDistance=\"60\" "
      "repeatDistanceUnits=\"MM\" overrunDistance=\"0\"/>\n"
      "      <rendering obstacle=\"1\" labelPerPart=\"0\" mergeLines=\"1\"/>\n"
      "    </settings>\n"
      "  </labeling>\n"
      "</qgis>\n";
  return qml;
}

// With no ranges the result is still a complete document, with empty range and symbol lists.
std::string BandQml(const std::vector<QmlRange>& ranges) {
  std::string qml = kHeader;
  qml += "  <renderer-v2 type=\"graduatedSymbol\" attr=\"" + XmlEscaped(kBandMiddle) +
         "\" graduatedMethod=\"GraduatedColor\" "
         "symbollevels=\"0\" enableorderby=\"0\" forceraster=\"0\">\n"
         "    <ranges>\n";
  for (std::size_t i = 0; i < ranges.size(); ++i)
    qml += "      <range symbol=\"" + std::to_string(i) + "\" lower=\"" +
           Shortest(ranges[i].lower) + "\" upper=\"" + Shortest(ranges[i].upper) + "\" label=\"" +
           XmlEscaped(ranges[i].label) + "\" render=\"true\"/>\n";
  qml +=
      "    </ranges>\n"
      "    <symbols>\n";
  // Uses the same index as the ranges above: range i names symbol i, so both loops must run over
  // the same list in the same order.
  for (std::size_t i = 0; i < ranges.size(); ++i)
    qml += FillSymbol(std::to_string(i), ranges[i].colour);
  qml +=
      "    </symbols>\n"
      "  </renderer-v2>\n"
      "</qgis>\n";
  return qml;
}

// The ends of the ramp are read from the first and last stops without sorting, so the stops must
// arrive ascending: -10, 0, 10 gives a minimum of -10 and a maximum of 10.
std::string RasterQml(const std::vector<QmlStop>& stops) {
  // An empty list has no front or back to read, so both ends fall back to "0" and the ramp has no
  // items.
  const std::string minimum = stops.empty() ? "0" : Shortest(stops.front().value);
  const std::string maximum = stops.empty() ? "0" : Shortest(stops.back().value);
  std::string qml = kHeader;
  qml +=
      "  <pipe>\n"
      "    <rasterrenderer type=\"singlebandpseudocolor\" band=\"1\" opacity=\"1\" "
      "alphaBand=\"-1\" classificationMin=\"" +
      minimum + "\" classificationMax=\"" + maximum +
      "\">\n"
      "      <rastershader>\n"
      "        <colorrampshader colorRampType=\"INTERPOLATED\" classificationMode=\"1\" "
      "clip=\"0\" minimumValue=\"" +
      minimum + "\" maximumValue=\"" + maximum + "\">\n";
  for (const QmlStop& stop : stops)
    qml += "          <item value=\"" + Shortest(stop.value) + "\" color=\"" +
           HexColour(stop.colour) + "\" alpha=\"255\" label=\"" + XmlEscaped(stop.label) + "\"/>\n";
  qml +=
      "        </colorrampshader>\n"
      "      </rastershader>\n"
      "    </rasterrenderer>\n"
      "  </pipe>\n"
      "</qgis>\n";
  return qml;
}

}  // namespace kelvor::cli
