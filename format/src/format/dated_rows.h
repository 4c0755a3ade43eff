// The machine output of the computations over dates that are not rows of the field: the poles of
// a date (one CSV row or JSON line each) and a bearing carried between two dates (one record), the
// keys and numbers of `kelvor-cli --format csv|json poles` and `bearing`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "format/records.h"
#include "geomag/poles.h"
#include "geomag/series.h"

namespace kelvor::format {

// ---- Poles ----

// The four poles by key, in output order, with their labels for people.
struct PoleKey {
  std::string_view key;    // "north_dip_pole"
  std::string_view label;  // "North dip pole"
  PolePosition (*of)(const Poles&);
};
std::span<const PoleKey> PoleKeys();

// The CSV header of the poles' rows (date, decimal_year, model, each pole's latitude and
// longitude, warnings), with its line end.
std::string PolesCsvHeader();
// One date's poles: a CSV row, or a JSON line whose poles are objects {latitude, longitude}; with
// its line end.
std::string PolesRowText(const PolesRow& row, Format format);

// ---- A carried bearing ----

// A bearing carried between two dates at a place, as its record names it.
struct BearingOutput {
  double latitude = 0, longitude = 0;
  double height = 0;  // metres above height_ref
  HeightRef height_ref = HeightRef::kMeanSeaLevel;
  double magnetic_then = 0;  // the bearing as taken, degrees
  const CarriedAtPlace* carry = nullptr;
};

// How the magnetic bearing's uncertainty was found (see CarryBearing), in words; empty where none
// is claimed.
std::string UncertaintyBasisText(const CarriedBearing& carried);

// Its record, and the record's CSV header and its one row, or its JSON line, with line ends.
Record BearingRecord(const BearingOutput& bearing);
std::string BearingText(const BearingOutput& bearing, Format format);

}  // namespace kelvor::format
