/*
 * Carries contour data from options to files in steps that commands share. ResolveElementGrid
 * prepares the grid request; once the picture is computed and its levels set, the writers turn its
 * lines or bands into features and send them to an output the caller has opened and must commit.
 * The style functions return QGIS style text for the caller to write. Band polygons and band
 * styles are built from the same edges and so have to agree on them.
 */
#include "commands/contour_files.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "gis/bands.h"
#include "gis/qml.h"
#include "map/palette.h"

namespace kelvor::cli {

void AddAreaOptions(CLI::App& command, AreaOptions& options, const AreaHelp& help) {
  auto* region = AddRegionOption(command, options.region, help.region);
  auto* global = command.add_flag("--global", options.global, "The whole globe (the default)");
  // Giving both options is a parse error, so a non-empty region never comes together with the
  // global flag.
  region->excludes(global);
  command.add_option("--step", options.step, help.step)
      ->type_name("DEG")
      ->check(NumberCheck("step"));
  command.add_option("--interval", options.interval, help.interval)
      ->type_name("DEG")
      ->check(NumberCheck("interval"));
  AddElementOption(command, options.element,
                   "The element: declination (default), inclination, total_intensity, "
                   "horizontal_intensity, north, east, down, grid_variation or a *_rate");
}

CLI::Validator ContourFileCheck() {
  // CLI11 takes an empty string as acceptance and any other text as the error message. The chosen
  // format is dropped, and path is left unchanged.
  return CLI::Validator(
      [](std::string& path) {
        ContourFormat format = ContourFormat::kGeoJson;
        std::string error;
        return ChooseContourFormat(path, format, error) ? std::string() : error;
      },
      "");
}

// The grid is filled in place, so after a failure it is only partly set. A bad model choice counts
// as a usage error, but a bad date or height as a data error.
Failure ResolveElementGrid(const GlobalOptions& global, const FieldModelOptions& field,
                           const std::string& element, unsigned threads, GridOptions& grid) {
  grid.source = global.Source();
  grid.element = FindMappedElement(element);
  grid.threads = threads;
  std::string error;
  if (!ParseCatalogueChoice(field.model, grid.source.cof_path, grid.model, error))
    return {FailureKind::kUsage, error, 0};
  if (!ResolveFieldOptions(field, Today(), grid.defaults, error))
    return {FailureKind::kData, error, 0};
  return {};
}

namespace {

std::vector<ContourFeature> FeaturesOf(const std::vector<ContourLine>& lines) {
  std::vector<ContourFeature> features;
  // The groups are temporaries used only by this loop, so their pieces are moved instead of
  // copied. Each group becomes one feature, however many pieces its value has.
  for (ContourGroup& group : GroupContours(lines))
    features.push_back({group.value, std::move(group.pieces)});
  return features;
}

}  // namespace

ContourCollectionInfo ContourInfoOf(const ContourSource& source) {
  return {std::string(source.element->name),
          std::string(source.element->unit),
          source.interval,
          {source.model, source.decimal_year, source.date, source.height, source.height_ref}};
}

Failure WriteContourLines(const std::vector<ContourLine>& lines, const ContourSource& source,
                          const std::string& path, ContourFormat format, OutputFile& output) {
  // GeoJSON is built directly from the ungrouped lines; the other formats go through FeaturesOf,
  // which gives one feature per value.
  if (format == ContourFormat::kGeoJson) {
    output.Stream() << ContourGeoJson(lines, source);
    return {};
  }
  std::string error;
  if (!WriteContours(output, path, format, FeaturesOf(lines), ContourInfoOf(source), error))
    return {FailureKind::kOutputWrite, error, 0};
  return {};
}

Failure WriteContourLines(const std::vector<ContourLine>& lines, const ContourSource& source,
                          const std::string& path, ShapefileOutput& output) {
  std::string error;
  if (!WriteContourShapefile(output, path, FeaturesOf(lines), ContourInfoOf(source), error))
    return {FailureKind::kOutputWrite, error, 0};
  return {};
}

namespace {

// The multiples of the interval that bound the picture's bands, around every value.
std::vector<double> BandEdges(const Picture& picture) {
  // Widening by a whole interval at each end makes sure a multiple lies at or beyond both
  // extremes. With values from -3.2 to 4.1 and interval 1 the search runs from -4.2 to 5.1, giving
  // edges -4 to 5.
  return ContourLevels(picture.min - picture.interval, picture.max + picture.interval,
                       picture.interval);
}

}  // namespace

std::string StylePathOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot counts as an extension only after the last slash: out/lines.gpkg gives out/lines.qml,
  // while maps.v2/lines keeps its whole name and gives maps.v2/lines.qml.
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (extension ? path.substr(0, dot) : path) + ".qml";
}

std::string ContourStyle(const Picture& picture, bool bands) {
  const std::string element(picture.element->name), unit(picture.element->unit);
  if (!bands) return ContourLineQml(element, unit);
  const std::vector<double> edges = BandEdges(picture);
  const Palette palette = MakePalette(*picture.element, picture.min, picture.max);
  std::vector<QmlRange> ranges;
  // Written as i + 1 < size because size() - 1 would wrap round for an empty list.
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    // The colour of the map at the band's middle: its position on the palette's bands.
    const float position = BandPosition(palette, static_cast<float>((edges[i] + edges[i + 1]) / 2));
    // The whole part of the position picks the palette band and the rest blends its two colours:
    // 3.25 gives k = 3 and f = 0.25, so a channel from 100 to 200 becomes 125. At the very top, 12
    // of 12 bands, k is held at 11 and f becomes 1, the last end colour.
    const std::size_t k = std::min(static_cast<std::size_t>(position), palette.colours.size() - 1);
    const double f = std::clamp(position - static_cast<double>(k), 0.0, 1.0);
    const Rgb& from = palette.colours[k];
    const Rgb& to = palette.end_colours[k];
    const auto channel = [f](double a, double b) {
      return static_cast<int>(std::lround(a + (b - a) * f));
    };
    ranges.push_back({edges[i],
                      edges[i + 1],
                      {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)},
                      Shortest(edges[i]) + " to " + Shortest(edges[i + 1]) + " " + unit});
  }
  return BandQml(ranges);
}

std::string RasterStyle(const ElementInfo& element, double min, double max) {
  const Palette palette = MakePalette(element, min, max);
  const std::string unit(element.unit);
  const auto colour = [](const Rgb& rgb) {
    return QmlColour{static_cast<int>(std::lround(rgb.r)), static_cast<int>(std::lround(rgb.g)),
                     static_cast<int>(std::lround(rgb.b))};
  };
  std::vector<QmlStop> stops;
  const auto add = [&](double value, const QmlColour& stopColour) {
    // Two sides' ramps meet at zero in two colours: one stop there, the agonic colour.
    if (value == 0 && min < 0 && max > 0) {
      // Both the ramp that ends at zero and the one that starts there call this; the second finds
      // the stop already last in the list and adds nothing.
      if (stops.empty() || stops.back().value != 0)
        stops.push_back({0, kAgonicColour, "0 " + unit});
      return;
    }
    stops.push_back({value, stopColour, Shortest(value) + " " + unit});
  };
  // Each band adds its lower stop, and the next band's lower stop closes its ramp. Only the last
  // band and the one ending at zero add their own upper stop. Boundaries -10, -5, 0, 10, 20 thus
  // give five stops: -10, then -5 and 0 from the second band, nothing more for 0 from the third,
  // then 10 and 20.
  for (std::size_t k = 0; k < palette.colours.size(); ++k) {
    add(palette.boundaries[k], colour(palette.colours[k]));
    // Within a band the colour runs linearly, as the ramp between its two stops does.
    if (k + 1 == palette.colours.size() || palette.boundaries[k + 1] == 0)
      add(palette.boundaries[k + 1], colour(palette.end_colours[k]));
  }
  return RasterQml(stops);
}

Failure WriteContourBands(const Picture& picture, const ContourSource& source,
                          const std::string& path, ContourFormat format, OutputFile* out,
                          ShapefileOutput* shp) {
  // These must stay the same edges as BandEdges gives, since ContourStyle builds its ranges from
  // those; otherwise the style's ranges would not match the polygons' lower and upper values.
  const std::vector<double> edges = ContourLevels(picture.min - picture.interval,
                                                  picture.max + picture.interval, picture.interval);
  // A band needs two edges, so a shorter list is reported as a data failure before anything is
  // written.
  if (edges.size() < 2) return {FailureKind::kData, "no values to fill bands between", 0};
  const BandRaster raster =
      ClassifyBands(picture.axes, picture.values, picture.contour_values, edges);
  std::vector<BandFeature> features;
  std::string error;
  const ContourCollectionInfo info = ContourInfoOf(source);
  // Writing is tried only if the features were built. When out is null, shp is dereferenced, so
  // the caller must pass one of them.
  if (!BandFeatures(raster, edges, path, features, error) ||
      !(out != nullptr ? WriteBands(*out, path, format, features, info, error)
                       : WriteBandShapefile(*shp, path, features, info, error)))
    return {FailureKind::kOutputWrite, error, 0};
  return {};
}

}  // namespace kelvor::cli
