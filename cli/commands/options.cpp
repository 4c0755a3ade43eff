/*
 * Declares to CLI11 the options that several commands share, with the checks made while the
 * command line is parsed. The validators written here run a parser, drop its value and return its
 * message, where an empty string tells CLI11 that the text is accepted. They leave the text
 * unchanged, so the bound strings keep what was typed and the command parses it again later.
 * Dates, months and regions are refused here only when malformed; their other errors wait for that
 * second parse.
 */
#include "commands/options.h"

#include <vector>

#include "core/library.h"
#include "geomag/date_steps.h"
#include "geomag/elements.h"
#include "geomag/model_catalogue.h"

namespace kelvor::cli {

CLI::Validator CoordinateCheck(Axis axis) {
  // The axis is captured by value because CLI11 keeps the validator and calls it long after this
  // function has returned.
  return CLI::Validator([axis](std::string& text) { return ParseCoordinate(text, axis).error; },
                        "");
}

CLI::Validator NumberCheck(std::string what) {
  // The copy of what lives inside the validator and names the value in the parser's message.
  return CLI::Validator([what](std::string& text) { return ParseNumber(text, what).error; }, "");
}

namespace {

// A date's or month's form checked by parse; a well-formed day that does not exist is the
// command's to report.
CLI::Validator DateFormCheck(DateResult (*parse)(std::string_view)) {
  return CLI::Validator(
      [parse](std::string& text) {
        const DateResult date = parse(text);
        // The error alone is not enough to refuse the text: 2025-02-30 has one but is not
        // malformed, so it gives an empty string here.
        return date.malformed ? date.error : std::string();
      },
      "");
}

}  // namespace

CLI::Validator DateCheck() {
  return DateFormCheck(ParseDate);
}

CLI::Validator MonthCheck() {
  return DateFormCheck(ParseMonth);
}

CLI::Validator DateStepCheck() {
  return CLI::Validator(
      [](std::string& text) {
        DateStep step;
        std::string error;
        // The parser reports success as true, whereas CLI11 expects an empty string, hence the
        // turn. The step itself is dropped; ResolveDateTrack parses the text again.
        return ParseDateStep(text, step, error) ? std::string() : error;
      },
      "");
}

void AddPointOptions(CLI::App& command, PointOptions& point) {
  // Bound to a string, not a number, so that degrees, minutes and a hemisphere letter survive
  // until the command parses them. A form with spaces must arrive as one argument, hence the
  // quotes in the help.
  command.add_option("--lat", point.latitude, "Latitude: -33.9, 33.9S, 33°54'S, \"33 54 S\"")
      ->required()
      ->type_name("LAT")
      ->check(CoordinateCheck(Axis::kLatitude));
  command
      .add_option("--lon", point.longitude,
                  "Longitude, -180 to 360: 18.4, 18.4E, 18°24'E, \"18 24 E\"")
      ->required()
      ->type_name("LON")
      ->check(CoordinateCheck(Axis::kLongitude));
}

void AddFieldOptions(CLI::App& command, FieldOptions& field, bool forRows) {
  const std::string rows = forRows ? " for rows without one" : "";
  auto* date =
      command.add_option("--date", field.date, "Date" + rows + ", YYYY-MM-DD (default: today)")
          ->type_name("YYYY-MM-DD")
          ->check(DateCheck());
  auto* year = command
                   .add_option("--decimal-year", field.decimal_year,
                               "Date" + rows + " as a decimal year, e.g. 2025.5")
                   ->type_name("YEAR")
                   ->check(NumberCheck("decimal year"));
  // Only the two forms of the date exclude each other; a height may go with either.
  date->excludes(year);
  // A command that calls this function must not also call AddHeightOptions, since CLI11 throws
  // when an option name is added twice.
  AddHeightOptions(command, field, forRows);
}

void AddHeightOptions(CLI::App& command, FieldOptions& field, bool forRows) {
  const std::string rows = forRows ? " for rows without one" : "";
  command
      .add_option("--height", field.height,
                  "Height" + rows + " in metres above --height-ref (default 0)")
      ->type_name("M")
      ->check(NumberCheck("height"));
  command
      .add_option("--height-ref", field.height_ref,
                  "What --height is measured from: msl (mean sea level, through the EGM96 geoid; "
                  "default) or ellipsoid (WGS 84)")
      ->type_name("REF")
      ->check(CLI::IsMember({"msl", "ellipsoid"}));
}

void AddModelOption(CLI::App& command, std::string& value) {
  // CLI11 leaves the bound variable alone when the option is absent, so the default must be in
  // place before the parse. Whatever the caller had stored is replaced.
  value = "auto";
  command
      .add_option("--model", value,
                  "Model: auto (default: IGRF14 from 1900 to 2010, then the WMM valid on the "
                  "date: WMM2010 2010-2015, WMM2015v2 2015-2020, WMM2020 2020-2025, WMM2025 "
                  "2025-2030, after them the last; no model before 1900), auto-hr (the same, but "
                  "WMMHR2025, the high-resolution WMM of degree 133, from 2025 to 2030) or one "
                  "of " +
                      ShippedModelNames() +
                      "; each model is checked against its published test values when loaded")
      ->type_name("MODEL")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Parsed only to learn whether the name is accepted; the choice is thrown away and
            // value keeps the text.
            CatalogueChoice choice;
            std::string error;
            return ParseCatalogueChoice(text, "", choice, error) ? std::string() : error;
          },
          ""));
}

void AddFieldModelOptions(CLI::App& command, FieldModelOptions& options) {
  // The points share one date and height, so the help must not speak of rows.
  AddFieldOptions(command, options, false);
  AddModelOption(command, options.model);
}

CLI::Option* AddRegionOption(CLI::App& command, std::string& region, const std::string& help) {
  // The option is returned so that the caller can make it required or tie it to others.
  return command.add_option("--region", region, help)
      ->type_name("W/E/S/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            const RegionResult parsed = ParseRegion(text);
            return parsed.malformed ? parsed.error : std::string();
          },
          ""));
}

namespace {

CLI::Validator ElementCheck() {
  std::vector<std::string> names;
  // The accepted names come from the list of mapped elements, so an element added there is
  // accepted here without a change.
  for (const auto& info : MappedElements()) names.emplace_back(info.name);
  return CLI::IsMember(names);
}

}  // namespace

void AddElementOption(CLI::App& command, std::string& element, const std::string& help) {
  command.add_option("--element", element, help)->type_name("NAME")->check(ElementCheck());
}

void AddElementsOption(CLI::App& command, std::vector<std::string>& elements,
                       const std::string& help) {
  command.add_option("--element", elements, help)
      ->type_name("NAME")
      ->check(ElementCheck())
      ->delimiter(',');
}

void AddThreadsOption(CLI::App& command, unsigned& threads) {
  command.add_option("--threads", threads, "Worker threads (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u));
}

}  // namespace kelvor::cli
