// The field elements kelvor-cli reports: the one table that every header, key list, text line,
// map and self-check reads.
#pragma once

#include <string_view>
#include <vector>

#include "geomag/uncertainty.h"
#include "wmm_calculator.h"

namespace kelvor::geomag {

// One of the FieldElements values: its name (the JSON key), unit and how to read it.
struct ElementInfo {
  std::string_view name;         // "declination"
  std::string_view label;        // "Declination", for people
  std::string_view symbol;       // "D"; a yearly change "Ddot" (the published tables' column names)
  std::string_view unit;         // "deg", "nT", "deg/yr", "nT/yr"
  std::string_view sense;        // the sign convention, "east positive"; empty when none applies
  double FieldElements::*value;  // nullptr for an uncertainty
  // An angle on the whole circle, taken into (-180, 180]: it jumps by 360 degrees where it
  // passes south (near the magnetic poles), and that jump is not a gradient of the field.
  bool wraps;
  // For an element's one-sigma uncertainty (see MappedElements): its value, else nullptr.
  double FieldUncertainty::*sigma = nullptr;

  bool IsAngle() const { return unit.starts_with("deg"); }
  bool IsRate() const { return unit.ends_with("/yr"); }
  double Of(const FieldElements& elements) const { return elements.*value; }
};

// The sixteen elements: the eight values, then their yearly changes in the same order.
const std::vector<ElementInfo>& Elements();
// The element named `name`, or nullptr.
const ElementInfo* FindElement(std::string_view name);

// What grid, map and series can compute at each point: the sixteen elements, then the one-sigma
// uncertainty of D, I, F, H, X, Y and Z ("declination_uncertainty", ...), which only a model with
// a published error model has.
const std::vector<ElementInfo>& MappedElements();
// The one of MappedElements named `name`, or nullptr.
const ElementInfo* FindMappedElement(std::string_view name);
// The element whose symbol is `symbol` ("D", "Xdot"), or nullptr.
const ElementInfo* FindElementBySymbol(std::string_view symbol);
// The yearly change of a value ("declination" gives "declination_rate"), or nullptr for a rate.
const ElementInfo* RateOf(const ElementInfo& element);

}  // namespace kelvor::geomag
