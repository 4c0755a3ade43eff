#include "commands/contour_files.h"

#include "core/clock.h"
#include "gis/bands.h"

namespace kelvor::cli {

void AddAreaOptions(CLI::App& command, AreaOptions& options, const AreaHelp& help) {
  auto* region = AddRegionOption(command, options.region, help.region);
  auto* global = command.add_flag("--global", options.global, "The whole globe (the default)");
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
  return CLI::Validator(
      [](std::string& path) {
        ContourFormat format = ContourFormat::kGeoJson;
        std::string error;
        return ChooseContourFormat(path, format, error) ? std::string() : error;
      },
      "");
}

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

Failure WriteContourBands(const Picture& picture, const ContourSource& source,
                          const std::string& path, ContourFormat format, OutputFile* out,
                          ShapefileOutput* shp) {
  const std::vector<double> edges = ContourLevels(picture.min - picture.interval,
                                                  picture.max + picture.interval, picture.interval);
  if (edges.size() < 2) return {FailureKind::kData, "no values to fill bands between", 0};
  const BandRaster raster =
      ClassifyBands(picture.axes, picture.values, picture.contour_values, edges);
  std::vector<BandFeature> features;
  std::string error;
  const ContourCollectionInfo info = ContourInfoOf(source);
  if (!BandFeatures(raster, edges, path, features, error) ||
      !(out != nullptr ? WriteBands(*out, path, format, features, info, error)
                       : WriteBandShapefile(*shp, path, features, info, error)))
    return {FailureKind::kOutputWrite, error, 0};
  return {};
}

}  // namespace kelvor::cli
