/*
 * Keeps one table of the field elements and their yearly changes, each row tying a name to its
 * label, unit, sign convention and the FieldElements member it describes. Elements hands out the
 * table itself and FindElement searches it by name, so a caller can go from a typed name to the
 * value in any result.
 */
#include "core/elements.h"

namespace kelvor::cli {

const std::vector<ElementInfo>& Elements() {
  using E = FieldElements;
  // Built once on the first call, even when several threads make it together, and unchanged
  // afterwards, so references and pointers to its rows hold until the program ends.
  static const std::vector<ElementInfo> elements = {
      {"declination", "Declination", "deg", "east positive", &E::declination, true},
      {"inclination", "Inclination", "deg", "down positive", &E::inclination, false},
      {"total_intensity", "Total intensity", "nT", "", &E::total_intensity, false},
      {"horizontal_intensity", "Horizontal intensity", "nT", "", &E::horizontal_intensity, false},
      {"north", "North component", "nT", "north positive", &E::north, false},
      {"east", "East component", "nT", "east positive", &E::east, false},
      {"down", "Down component", "nT", "down positive", &E::down, false},
      {"grid_variation", "Grid variation", "deg", "east of grid north positive", &E::grid_variation,
       true},
      {"declination_rate", "Declination change", "deg/yr", "", &E::declination_rate, false},
      {"inclination_rate", "Inclination change", "deg/yr", "", &E::inclination_rate, false},
      {"total_intensity_rate", "Total intensity change", "nT/yr", "", &E::total_intensity_rate,
       false},
      {"horizontal_intensity_rate", "Horizontal intensity change", "nT/yr", "",
       &E::horizontal_intensity_rate, false},
      {"north_rate", "North component change", "nT/yr", "", &E::north_rate, false},
      {"east_rate", "East component change", "nT/yr", "", &E::east_rate, false},
      {"down_rate", "Down component change", "nT/yr", "", &E::down_rate, false},
      {"grid_variation_rate", "Grid variation change", "deg/yr", "", &E::grid_variation_rate,
       false},
  };
  return elements;
}

const ElementInfo* FindElement(std::string_view name) {
  // Walks the rows by reference, because the address of a copy would dangle after the return. The
  // match is exact: "North" does not find "north", and an unknown or empty name gives nullptr.
  for (const auto& element : Elements())
    if (element.name == name) return &element;
  return nullptr;
}

}  // namespace kelvor::cli
