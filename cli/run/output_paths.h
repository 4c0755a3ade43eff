// Where an output path leads, and when two paths are one file: the plan for writing a path, the
// identity of a file or a descriptor, and the clash of an output with an input or another output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvor::cli {

// Where the bytes of an output path go, decided from the path as given (a link is not followed
// for the decision):
// - kReplace: a regular file or a new path (for a symbolic link, the file it leads to) is written
//   under a temporary name in its directory and renamed over it at the end, so that it appears
//   whole or not at all; an existing file keeps its permissions (and owner and group where the
//   user may set them).
// - kDescriptor: /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N (or a link to one of
//   them) are written through the descriptor the program already holds (1, 2, N), never reopened
//   or truncated, so that `-o /dev/stdout >> log` appends.
// - kDirect: anything else that is not a regular file (a terminal, a FIFO, a device, or a link to
//   one) is opened and written straight through.
struct OutputPlan {
  enum class Kind { kReplace, kDescriptor, kDirect };
  Kind kind = Kind::kReplace;
  std::string target;  // kReplace: the file to replace; kDirect: the path to open
  int fd = -1;         // kDescriptor
};

// The plan for path; false with "cannot write PATH: ..." in error when it cannot be written
// (a directory, a closed descriptor, an unusable link).
bool PlanOutput(const std::string& path, OutputPlan& plan, std::string& error);

// What a path or descriptor resolves to, for telling whether two names mean one file: the device
// and inode of what exists, else the absolute path with every link resolved.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // when !exists

  bool operator==(const FileIdentity& other) const;
};

FileIdentity IdentityOfDescriptor(int fd);
FileIdentity IdentityOfInput(const std::string& path);  // follows links
FileIdentity IdentityOfOutput(const OutputPlan& plan);
// What writing to path would reach (IdentityOfOutput of its plan); an empty identity, equal to
// none, when path cannot be written (which is reported when it is opened).
FileIdentity IdentityOfOutputPath(const std::string& path);

// A file a command reads or writes: what its messages call it and what it resolves to. An
// output's name is the option that names it ("-o", "--plot") with its path, or "standard
// output" alone (empty option); an input's is a description ("the coefficient file --cof a.COF").
struct NamedFile {
  std::string option;  // outputs: "-o"; empty for standard output and for inputs
  std::string name;    // outputs: the path as given, or "standard output"; inputs: the description
  FileIdentity identity;
};

// The first output that would be written over one of the inputs or over another output, as one
// line, or empty when there is none: "-o a.COF is the coefficient file --cof a.COF (see
// --help)", "--plot names the same file as standard output: sp.png". An input counts when it is a
// regular file; two outputs when they are one regular file or one name that does not exist yet
// (two outputs to one terminal or pipe are fine, and so is an output that cannot be written,
// which is reported when it is opened).
std::string OutputClash(const std::vector<NamedFile>& outputs,
                        const std::vector<NamedFile>& inputs);

// The directory a path's file is made in, as the user wrote it ("out/" for out/x.csv; "./" for a
// bare name).
std::string OutputDirectoryOf(const std::string& path);

}  // namespace kelvor::cli
