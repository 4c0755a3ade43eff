// Bearings: read in degrees ("45", "45.5", "45°30'") or in quadrant form ("N45E", "S 12°30' W"),
// written in both forms (carrying one between dates is the library's: kelvor/bearing.h).
#pragma once

#include <string>
#include <string_view>

namespace kelvor::geomag {

// A bearing in degrees clockwise from north: a number or degrees, minutes and seconds (marked or
// separated by spaces, as a coordinate) from 0 to 360 (360 is 0); or a quadrant form: N or S, an
// angle from 0 to 90 in the same forms, then E or W (letters in either case, spaces anywhere
// between the parts): N a E is a, S a E is 180 - a, S a W is 180 + a, N a W is 360 - a. The
// result is in [0, 360). False with the reason otherwise.
bool ParseBearing(std::string_view text, double& degrees, std::string& error);

// A bearing taken into [0, 360).
double NormalizeBearing(double degrees);

// "N 45°30.0' E": the quadrant form, the angle to a tenth of an arc minute.
std::string QuadrantText(double degrees);

// A magnetic bearing of one date carried to another, with its uncertainty: see
// geomag::CarryBearing (kelvor/bearing.h).

}  // namespace kelvor::geomag
