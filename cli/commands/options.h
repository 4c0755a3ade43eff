// The options several commands share, declared to CLI11: coordinates, the date and height of a
// computation, the model, the region, the element, the worker threads. Each validator parses the
// option's text the way the command will and returns the parser's message when the text is
// malformed (a usage error); values outside their ranges are the command's to report.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/field_defaults.h"
#include "text/parse.h"

namespace kelvor::cli {

CLI::Validator CoordinateCheck(Axis axis);
CLI::Validator NumberCheck(std::string what);
CLI::Validator DateCheck();
// A step between dates: 30d, 6m or 10y.
CLI::Validator DateStepCheck();
CLI::Validator MonthCheck();

// --lat and --lon as typed; parsed once the command line is complete.
struct PointOptions {
  std::string latitude;
  std::string longitude;
};

// Adds the required --lat and --lon.
void AddPointOptions(CLI::App& command, PointOptions& point);

// Adds --date, --decimal-year, --height and --height-ref. With forRows the help says the values
// are defaults for rows that give none.
void AddFieldOptions(CLI::App& command, FieldOptions& field, bool forRows);
// Adds --height and --height-ref alone.
void AddHeightOptions(CLI::App& command, FieldOptions& field, bool forRows);

// Adds "--model NAME", default "auto", checked by ParseCatalogueChoice while the command line is
// parsed (a bad name is a usage error). value receives the text.
void AddModelOption(CLI::App& command, std::string& value);

// The date, height and model of a computation over many points with one date (grid, map).
struct FieldModelOptions : FieldOptions {
  std::string model = "auto";
};

// AddFieldOptions and AddModelOption.
void AddFieldModelOptions(CLI::App& command, FieldModelOptions& options);

// Adds --region W/E/S/N; required or not.
CLI::Option* AddRegionOption(CLI::App& command, std::string& region, const std::string& help);

// Adds --element NAME (one of the field elements' keys).
void AddElementOption(CLI::App& command, std::string& element, const std::string& help);

// Adds --element NAME that may be given several times (or as a list, NAME,NAME): each a field
// element's key, in the order given.
void AddElementsOption(CLI::App& command, std::vector<std::string>& elements,
                       const std::string& help);

// --threads N of the commands that work on many points (batch, grid, map); 0 stays "one per core".
void AddThreadsOption(CLI::App& command, unsigned& threads);

}  // namespace kelvor::cli
