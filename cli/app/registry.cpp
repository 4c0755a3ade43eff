// To add a command: write commands/<name>.cpp with its options, its Run function and
// Add<Name>Command (see commands/command.h), declare the Add function in commands/commands.h, and
// list it here with its name.
#include "app/registry.h"

#include "commands/commands.h"

namespace kelvor::cli {

std::span<const CommandEntry> Commands() {
  static constexpr CommandEntry kCommands[] = {
      {"declination", AddDeclinationCommand},  // the dialog's request
      {"field", AddFieldCommand},              // every element at a point
      {"geoid", AddGeoidCommand},              // the EGM96 geoid height
      {"utm", AddUtmCommand},                  // UTM zone, coordinates, convergence
      {"batch", AddBatchCommand},              // a CSV file of points
      {"models", AddModelsCommand},            // the shipped models and their self-check
      {"check-model", AddCheckModelCommand},   // any coefficient file against test values
      {"grid", AddGridCommand},                // one element on a grid
      {"map", AddMapCommand},                  // a chart drawn with GMT
      {"contour", AddContourCommand},          // contour lines without GMT
      {"diagram", AddDiagramCommand},          // a declination diagram for a map's margin
      {"poles", AddPolesCommand},              // the dip and geomagnetic poles of a date
      {"bearing", AddBearingCommand},          // a magnetic bearing carried to another date
      {"series", AddSeriesCommand},            // the field at a place over a range of dates
  };
  return kCommands;
}

}  // namespace kelvor::cli
