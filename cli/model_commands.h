// kelvor-cli's model commands: `models` lists the shipped models with their self-check, and
// `check-model` checks any coefficient file against a table of test values.
#pragma once

#include <string>

#include "commands.h"
#include "format.h"
#include "point.h"

namespace kelvor::cli {

// Loads every shipped model from source.data_dir (--cof plays no part) and prints its epoch,
// validity, degree, the dates --model auto gives it and its self-check. Exit 1 when a model
// cannot be loaded or fails its check (the list is printed all the same, the reasons on err).
int RunModelsCommand(const Io& io, const DataSource& source, Format format);

// Loads cofPath and compares it with the table at testValuesPath as the self-check does. Exit 0
// with a summary when every value agrees; 1 with the first disagreement (or the file's problem)
// on err and nothing on out.
int RunCheckModelCommand(const Io& io, const DataSource& source, Format format,
                         const std::string& cofPath, const std::string& testValuesPath);

}  // namespace kelvor::cli
