// Draws a declination diagram with Cairo as SVG, PDF or PNG: true north with a star at its tip,
// grid north labelled GN, magnetic north with a half arrowhead labelled MN, an arc with its label
// for each angle between them, and the notes underneath. The picture is sized to what it holds.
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

// True when this build draws diagrams (it was built with Cairo's headers).
bool DiagramSupported();

// Draws diagram into out in format; false with one line in error when Cairo cannot be loaded or
// fails. What was written to out then is not a picture.
bool DrawDiagram(const Diagram& diagram, DiagramFormat format, std::ostream& out,
                 std::string& error);

}  // namespace kelvor::cli
