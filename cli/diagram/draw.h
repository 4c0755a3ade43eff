// Draws a declination diagram as SVG, PDF or PNG: true north with a star at its tip, grid north
// labelled GN, magnetic north with a half arrowhead labelled MN, an arc with its label for each
// angle between them, and the notes underneath. The picture is sized to what it holds, or scaled
// as a whole (lines and text together) to a width asked for.
//
// Cairo lays the drawing out (it measures the texts) and draws PDF and PNG. The SVG is written
// here from the same layout, with its texts as <text> elements a map designer can edit: Cairo's
// SVG surface would write each text as the outlines of its glyphs.
//
// Cairo is optional when building (KELVOR_WITH_CAIRO); without it DiagramSupported() is false and
// DrawDiagram fails. It is not linked: DrawDiagram loads it by the name the loader knows it by
// (its SONAME) the first time it draws, so that the other commands start without it.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "diagram/geometry.h"

namespace kelvor::cli {

enum class DiagramFormat { kSvg, kPdf, kPng };

// The format a file name asks for by its extension (.svg, .pdf, .png, in any case), or nullopt.
std::optional<DiagramFormat> DiagramFormatOf(const std::string& path);

// How a diagram is put on its page.
struct DiagramStyle {
  bool transparent = false;  // no background: the page is clear, not white
  double width_mm = 0;       // the page's width, margins included; 0: the drawing's own size
};

// The least and greatest width, mm, a diagram is scaled to: a thumbnail's to a poster's (a PNG
// a metre wide has some 5700 pixels a row).
inline constexpr double kMinDiagramWidthMm = 5;
inline constexpr double kMaxDiagramWidthMm = 1000;

// A width as typed, "40mm", "4cm", "42.5 mm" (the unit in any case), as millimetres; false with
// one line in error for any other text. The range is DiagramWidthError's to check.
bool ParseDiagramWidth(const std::string& text, double& millimetres, std::string& error);

// "width 2 mm is outside 5 to 1000 mm", or empty for a width in [kMinDiagramWidthMm,
// kMaxDiagramWidthMm].
std::string DiagramWidthError(double millimetres);

// True when this build draws diagrams (it was built with Cairo's headers).
bool DiagramSupported();

// Draws diagram into out in format; false with one line in error when Cairo cannot be loaded or
// fails. What was written to out then is not a picture.
bool DrawDiagram(const Diagram& diagram, DiagramFormat format, const DiagramStyle& style,
                 std::ostream& out, std::string& error);

}  // namespace kelvor::cli
