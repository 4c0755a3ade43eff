// What the commands that draw with GMT (map, series) share: a picture drawn in a private
// directory and copied into its output file, and a failure told as an interruption once a stop
// signal has arrived.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "core/failure.h"
#include "run/output_files.h"

namespace kelvor::cli {

// Checks while the command line is parsed that a picture's path ends in .png or .pdf: "the map
// file "x.svg" must end in .png or .pdf" (what: "map", "plot").
CLI::Validator PictureFileCheck(const std::string& what);

// A failure once the stop signals are handled: when one has arrived, the drawing was interrupted
// (whatever failed because of it); otherwise the failure, with "; FILE was not written" when
// notWritten.
Failure UnlessStopped(Failure failure, const std::string& output, bool notWritten);

// Draws into a directory private to this picture (draw sets the file it made there, and is
// stopped between GMT's modules by a stop signal), then copies the picture into output; name is
// the output's path for messages.
using DrawInDirectory = std::function<Failure(const std::string& directory, std::string& file)>;
Failure DrawPicture(const DrawInDirectory& draw, OutputFile& output, const std::string& name);

}  // namespace kelvor::cli
