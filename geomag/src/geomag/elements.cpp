/*
 * Holds the tables of field elements and finds entries in them by name or symbol. Elements is the
 * base list; MappedElements copies it and appends the uncertainties. The lookups scan in order,
 * match exactly, case included, and return pointers into static vectors, which stay valid while
 * the program runs. The same element has a different address in each table, so compare names, not
 * pointers.
 */
#include "geomag/elements.h"

#include <iterator>
#include <string>

namespace kelvor::geomag {

const std::vector<ElementInfo>& Elements() {
  using E = FieldElements;
  // Built once, on the first call. Each value is a pointer to member, so ElementInfo::Of reads any
  // of these through the same code. A rate must be named after its value plus "_rate", because
  // RateOf builds that name to find it.
  static const std::vector<ElementInfo> elements = {
      {"declination", "Declination", "D", "deg", "east positive", &E::declination, true},
      {"inclination", "Inclination", "I", "deg", "down positive", &E::inclination, false},
      {"total_intensity", "Total intensity", "F", "nT", "", &E::total_intensity, false},
      {"horizontal_intensity", "Horizontal intensity", "H", "nT", "", &E::horizontal_intensity,
       false},
      {"north", "North component", "X", "nT", "north positive", &E::north, false},
      {"east", "East component", "Y", "nT", "east positive", &E::east, false},
      {"down", "Down component", "Z", "nT", "down positive", &E::down, false},
      {"grid_variation", "Grid variation", "GV", "deg", "east of grid north positive",
       &E::grid_variation, true},
      {"declination_rate", "Declination change", "Ddot", "deg/yr", "", &E::declination_rate, false},
      {"inclination_rate", "Inclination change", "Idot", "deg/yr", "", &E::inclination_rate, false},
      {"total_intensity_rate", "Total intensity change", "Fdot", "nT/yr", "",
       &E::total_intensity_rate, false},
      {"horizontal_intensity_rate", "Horizontal intensity change", "Hdot", "nT/yr", "",
       &E::horizontal_intensity_rate, false},
      {"north_rate", "North component change", "Xdot", "nT/yr", "", &E::north_rate, false},
      {"east_rate", "East component change", "Ydot", "nT/yr", "", &E::east_rate, false},
      {"down_rate", "Down component change", "Zdot", "nT/yr", "", &E::down_rate, false},
      {"grid_variation_rate", "Grid variation change", "GVdot", "deg/yr", "",
       &E::grid_variation_rate, false},
  };
  return elements;
}

const std::vector<ElementInfo>& MappedElements() {
  using U = FieldUncertainty;
  static const std::vector<ElementInfo> elements = [] {
    std::vector<ElementInfo> list = Elements();
    // The value pointer is null in these entries, so Of must not be called on them; their number
    // is read through sigma.
    const ElementInfo sigmas[] = {
        {"declination_uncertainty", "Declination uncertainty", "sD", "deg", "one sigma", nullptr,
         false, &U::declination},
        {"inclination_uncertainty", "Inclination uncertainty", "sI", "deg", "one sigma", nullptr,
         false, &U::inclination},
        {"total_intensity_uncertainty", "Total intensity uncertainty", "sF", "nT", "one sigma",
         nullptr, false, &U::f},
        {"horizontal_intensity_uncertainty", "Horizontal intensity uncertainty", "sH", "nT",
         "one sigma", nullptr, false, &U::h},
        {"north_uncertainty", "North component uncertainty", "sX", "nT", "one sigma", nullptr,
         false, &U::x},
        {"east_uncertainty", "East component uncertainty", "sY", "nT", "one sigma", nullptr, false,
         &U::y},
        {"down_uncertainty", "Down component uncertainty", "sZ", "nT", "one sigma", nullptr, false,
         &U::z},
    };
    // Appending keeps the indexes of the base elements the same in both tables.
    list.insert(list.end(), std::begin(sigmas), std::end(sigmas));
    return list;
  }();
  return elements;
}

const ElementInfo* FindMappedElement(std::string_view name) {
  for (const auto& element : MappedElements())
    if (element.name == name) return &element;
  return nullptr;
}

const ElementInfo* FindElement(std::string_view name) {
  for (const auto& element : Elements())
    if (element.name == name) return &element;
  return nullptr;
}

const ElementInfo* FindElementBySymbol(std::string_view symbol) {
  for (const auto& element : Elements())
    if (element.symbol == symbol) return &element;
  return nullptr;
}

const ElementInfo* RateOf(const ElementInfo& element) {
  // A rate is recognised by its unit ending in "/yr", not by its name.
  if (element.IsRate()) return nullptr;
  // "north" becomes "north_rate". An uncertainty from MappedElements finds nothing, as no
  // "north_uncertainty_rate" exists, and gives nullptr.
  return FindElement(std::string(element.name) + "_rate");
}

}  // namespace kelvor::geomag
