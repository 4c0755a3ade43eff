// Text that goes into GMT's arguments and files: what users or model files gave, made safe, and
// numbers in the forms GMT reads.
#pragma once

#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/elements.h"

namespace kelvor::cli {

// Text put into a GMT argument: '+' would start a modifier and '@' an escape, so a model name
// read from a file cannot change what GMT is asked to draw; bytes outside printable ASCII are
// dropped (GMT's fonts are ISO Latin-1).
std::string GmtText(const std::string& text);

// UTF-8 text put into a GMT argument or a text file GMT reads, kept as written where GMT's fonts
// (ISO Latin-1, with PS_CHAR_ENCODING ISOLatin1+) have its letters: "Declination (°)" keeps its
// degree sign. '+', '@', '\' and the letters beyond ASCII become GMT's octal codes ("\053"),
// which GMT draws as the letter and never reads as a modifier or an escape; control bytes,
// malformed UTF-8 and letters beyond Latin-1 are dropped.
std::string GmtLatin1Text(const std::string& utf8);

// The element's unit for GMT: "@." is its degree sign.
std::string GmtUnit(const ElementInfo& element);

// A contour level as GMT reads it and a label shows it: ten significant digits drop the noise of
// k * 0.1, and the plain notation keeps an exponent's "+" from reading as a GMT modifier.
std::string LevelText(double value);

// The fewest decimals (0 to 10) that write every one of values exactly, to ten significant
// digits: 1 for 2.5, 3 and 3.5; 0 for 10 and 20. A map writes all its numbers of one kind with
// them, so "3.0" stands beside "3.1".
int LevelDecimals(const std::vector<double>& values);

// value with decimals decimals in plain notation; "0", not "-0.0", for a value that rounds to 0.
std::string LevelLabel(double value, int decimals);

// A list of levels as -C and -A read it; a single level needs a trailing comma.
std::string LevelList(const std::vector<double>& levels);

// A length in centimetres with two decimals: "16.00c".
std::string Centimetres(double value);

}  // namespace kelvor::cli
