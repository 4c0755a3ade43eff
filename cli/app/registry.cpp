// To add a command: write commands/<name>.cpp with its options, its Run function and
// Add<Name>Command (see commands/command.h), declare the Add function in commands/commands.h, and
// list it here.
#include "app/registry.h"

#include "commands/commands.h"

namespace kelvor::cli {

std::span<const AddCommandFunction> Commands() {
  static constexpr AddCommandFunction kCommands[] = {
      AddDeclinationCommand,  // the dialog's request
      AddFieldCommand,        // every element at a point
      AddGeoidCommand,        // the EGM96 geoid height
      AddUtmCommand,          // UTM zone, coordinates, convergence
      AddBatchCommand,        // a CSV file of points
      AddModelsCommand,       // the shipped models and their self-check
      AddCheckModelCommand,   // any coefficient file against test values
      AddGridCommand,         // one element on a grid
      AddMapCommand,          // a chart drawn with GMT
      AddContourCommand,      // contour lines without GMT
      AddDiagramCommand,      // a declination diagram for a map's margin
      AddPolesCommand,        // the dip and geomagnetic poles of a date
      AddBearingCommand,      // a magnetic bearing carried to another date
      AddSeriesCommand,       // the field at a place over a range of dates
  };
  return kCommands;
}

}  // namespace kelvor::cli
