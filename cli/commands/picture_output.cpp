/*
 * Draws a picture in a temporary directory and copies it to the command's output only once the
 * drawing has succeeded, so a failed drawing puts nothing into that stream. A failed drawing
 * passes through UnlessStopped, which reports a stop signal in place of the error it may have
 * caused.
 */
#include "commands/picture_output.h"

#include <fstream>

#include "map/picture.h"
#include "map/sandbox.h"
#include "run/signals.h"

namespace kelvor::cli {

CLI::Validator PictureFileCheck(const std::string& what) {
  return CLI::Validator(
      [what](std::string& path) {
        return PictureFormatOf(path) != PictureFormat::kNone
                   ? std::string()
                   : "the " + what + " file \"" + path + "\" must end in .png or .pdf";
      },
      "");
}

Failure UnlessStopped(Failure failure, const std::string& output, bool notWritten) {
  if (const int signal = StopSignals::Signal(); signal != 0)
    return {FailureKind::kInterrupted, "interrupted; " + output + " was not written", signal};
  if (notWritten) failure.message += "; " + output + " was not written";
  return failure;
}

Failure DrawPicture(const DrawInDirectory& draw, OutputFile& output, const std::string& name) {
  // Lives until the function returns, because the file copied below lies inside it.
  PrivateDirectory directory;
  if (directory.Path().empty())
    return {FailureKind::kOutputWrite, "cannot create a temporary directory for GMT", 0};
  std::string file;
  {
    // The inner block ends the stopper's life before the copy begins.
    const ChildProcessStopper stopper;
    if (Failure failure = draw(directory.Path(), file)) return UnlessStopped(failure, name, true);
  }
  std::ifstream in(file, std::ios::binary);
  // Inserting a stream buffer that yields no characters sets the fail bit, so an empty picture
  // also counts as a failed write.
  if (!in || !(output.Stream() << in.rdbuf()))
    return {FailureKind::kOutputWrite, "cannot write " + name, 0};
  return {};
}

}  // namespace kelvor::cli
