#include "geomag/grid_nodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/shortest.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;

namespace {

std::string NodeName(double latitude, double longitude) {
  return "latitude " + ReadableNumber(latitude) + ", longitude " + ReadableNumber(longitude);
}

// The declination or its uncertainty, which ComputeDeclination gives without the rest of a point.
bool OfDeclination(const ElementInfo& element) {
  return element.name == "declination" || element.name == "declination_uncertainty";
}

}  // namespace

std::string GridModelProblem(const GridNodeSettings& settings,
                             const ModelCatalogue::Selection& model) {
  if (model.error_model == nullptr || !model.warning.empty())
    for (const ElementInfo* element : settings.elements.empty()
                                          ? std::vector<const ElementInfo*>{settings.element}
                                          : settings.elements)
      if (element != nullptr && element->sigma != nullptr)
        return std::string(element->name) + " cannot be computed: " +
               (model.error_model == nullptr ? model.info.name + " has no published uncertainty"
                                             : model.warning + ", where it claims no uncertainty");
  if (settings.strict && !model.warning.empty()) return model.warning + ", an error under --strict";
  return {};
}

bool ComputeGridNodes(CWMMCalculator& geodesy, const ModelCatalogue::Selection& model,
                      const GeoidGrid& geoid, const GridAxes& axes,
                      const GridNodeSettings& settings, int row, int first, int end,
                      std::vector<GridNode>& nodes, std::vector<double>& values,
                      GridNodeCounts& counts, std::string& error) {
  nodes.resize(static_cast<std::size_t>(end - first));
  values.resize(nodes.size() * settings.elements.size());
  const ElementInfo& element = settings.NodeElement();
  PointInput input;
  input.latitude = axes.Latitude(row);
  input.height = settings.height;
  input.height_ref = settings.height_ref;
  input.decimal_year = model.date;
  // At one height above the ellipsoid every node of the row shares its Legendre functions and
  // the sums over the degree: they are computed once here (a node then costs a sum over the
  // orders, which makes a degree-133 model affordable). Above mean sea level the geoid moves the
  // height from node to node, and each node is evaluated whole. A latitude the point computation
  // refuses (not finite, beyond the poles) is left to it, to refuse with its message.
  // On a map projection the nodes of a row lie at different latitudes: each is evaluated whole,
  // and its grid variation is from the projection's grid north (D less the meridian convergence
  // of the projection there) rather than from the UTM or polar grid of the point.
  const bool projected = static_cast<bool>(axes.to_geographic);
  const auto isGridVariation = [](const ElementInfo* e) {
    return e != nullptr && e->value == &FieldElements::grid_variation;
  };
  const bool wantsGrid = projected && (isGridVariation(&element) ||
                                       std::any_of(settings.elements.begin(),
                                                   settings.elements.end(), isGridVariation));
  double convergence = 0;
  const double y = axes.Latitude(row);
  input.in_row = !projected && input.height_ref == HeightRef::kEllipsoid &&
                 std::abs(input.latitude) <= 90 && std::isfinite(input.height);
  // A grid of the declination alone (or its uncertainty) sums the field without its yearly
  // change and computes nothing else of a node.
  bool declinationOnly = OfDeclination(element);
  bool withUncertainty = element.sigma != nullptr;
  for (const ElementInfo* e : settings.elements) {
    declinationOnly = declinationOnly && OfDeclination(*e);
    withUncertainty = withUncertainty || e->sigma != nullptr;
  }
  if (input.in_row)
    model.evaluator->BeginRow(input.latitude, input.height / 1000,
                              declinationOnly ? fieldmodel::Evaluator::RowSums::kFieldOnly
                                              : fieldmodel::Evaluator::RowSums::kFieldAndRates);
  for (int column = first; column < end; ++column) {
    input.longitude = axes.Longitude(column);
    if (projected) {
      const double x = input.longitude;
      if (!axes.to_geographic(x, y, input.longitude, input.latitude,
                              wantsGrid ? &convergence : nullptr)) {
        error = "x " + ReadableNumber(x) + " m, y " + ReadableNumber(y) +
                " m: the projection has no longitude and latitude there";
        return false;
      }
    }
    if (declinationOnly) {
      const DeclinationResult point =
          ComputeDeclination(geodesy, geoid, model, input, withUncertainty);
      if (!point.ok) {
        error = NodeName(input.latitude, input.longitude) + ": " + point.error;
        return false;
      }
      if (settings.strict && point.warned) {
        // The warning's text, as the whole point computation words it.
        PointInput whole = input;
        whole.in_row = false;
        const PointResult full = ComputePoint(geodesy, geoid, model, whole);
        error =
            NodeName(input.latitude, input.longitude) + ": " +
            (full.ok && !full.warnings.empty() ? full.warnings.front() + ", an error under --strict"
                                               : full.error);
        return false;
      }
      const double H = point.horizontal_intensity;
      if (H < kCompassUnreliableNt)
        ++counts.unreliable;
      else if (H < kCompassCautionNt)
        ++counts.caution;
      if (point.outside_height_domain) ++counts.outside_height;
      auto value = [&point](const ElementInfo& e) {
        return e.sigma != nullptr ? point.declination_uncertainty : point.declination;
      };
      GridNode& node = nodes[static_cast<std::size_t>(column - first)];
      node.value = value(element);
      node.horizontal_intensity = H;
      node.geoid_height = point.geoid_height;
      double* out =
          values.data() + static_cast<std::size_t>(column - first) * settings.elements.size();
      for (const ElementInfo* e : settings.elements) *out++ = value(*e);
      continue;
    }
    PointResult point = ComputePoint(geodesy, geoid, model, input);
    if (wantsGrid && point.ok) {
      // Taken into [-180, 180), as every grid variation is.
      const double angle = std::fmod(point.elements.declination - convergence + 180.0, 360.0);
      point.elements.grid_variation = (angle < 0 ? angle + 360.0 : angle) - 180.0;
    }
    if (!point.ok || (settings.strict && !point.warnings.empty())) {
      error = NodeName(input.latitude, input.longitude) + ": " +
              (point.ok ? point.warnings.front() + ", an error under --strict" : point.error);
      return false;
    }
    const double H = point.elements.horizontal_intensity;
    if (H < kCompassUnreliableNt)
      ++counts.unreliable;
    else if (H < kCompassCautionNt)
      ++counts.caution;
    if (point.outside_height_domain) ++counts.outside_height;
    GridNode& node = nodes[static_cast<std::size_t>(column - first)];
    node.value = ValueOf(element, point);
    node.horizontal_intensity = H;
    node.geoid_height = point.geoid_height;
    double* out =
        values.data() + static_cast<std::size_t>(column - first) * settings.elements.size();
    for (const ElementInfo* e : settings.elements) *out++ = ValueOf(*e, point);
  }
  return true;
}

std::optional<std::string> GridHeightWarning(const GridNodeSettings& settings,
                                             const std::string& model, const GridNodeCounts& counts,
                                             std::uint64_t nodes) {
  // The height is the same at every node, but above mean sea level the height above the
  // ellipsoid it is judged by follows the geoid, so a part of a grid may be outside.
  if (counts.outside_height == 0) return std::nullopt;
  return HeightDomainWarning(
      settings.height, settings.height_ref, std::numeric_limits<double>::quiet_NaN(), model,
      " at " + std::to_string(counts.outside_height) + " of " + std::to_string(nodes) + " nodes");
}

std::vector<std::string> GridWarningTexts(const std::optional<std::string>& validity,
                                          const std::optional<std::string>& height,
                                          const GridNodeCounts& counts, std::uint64_t nodes) {
  std::vector<std::string> warnings;
  if (validity) warnings.push_back(*validity);
  if (height) warnings.push_back(*height);
  if (counts.caution + counts.unreliable > 0)
    warnings.push_back("weak horizontal field at " +
                       std::to_string(counts.caution + counts.unreliable) + " of " +
                       std::to_string(nodes) + " nodes: compass unreliable (below " +
                       Shortest(kCompassUnreliableNt) + " nT) at " +
                       std::to_string(counts.unreliable) + ", compass caution (below " +
                       Shortest(kCompassCautionNt) + " nT) at " + std::to_string(counts.caution));
  return warnings;
}

}  // namespace kelvor::geomag
