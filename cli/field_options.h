// The options of a field computation shared by every command that computes one: the date (a
// calendar date or a decimal year, today by default) and the height with its reference.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "batch.h"

namespace kelvor::cli {

struct FieldOptions {
  std::string date;
  std::string decimal_year;
  std::string height = "0";
  std::string height_ref = "msl";
};

// Adds --date, --decimal-year, --height and --height-ref. With forRows the help says the values
// are defaults for rows that give none.
void AddFieldOptions(CLI::App& command, FieldOptions& field, bool forRows);

// The options resolved to defaults for ComputePoint (the date defaults to today); false with one
// line in error otherwise.
bool ResolveFieldOptions(const FieldOptions& options, FieldDefaults& defaults, std::string& error);

}  // namespace kelvor::cli
