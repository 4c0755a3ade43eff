// Outputs that appear whole or not at all: one file written under a temporary name and renamed
// over its target, and a set of them committed together.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "run/fd_streams.h"
#include "run/output_paths.h"

namespace kelvor::cli {

// Writes one output as OutputPlan decides. A temporary file is removed on Discard, on
// destruction without Commit, and by StopSignals when the process ends on a second signal or a
// closed pipe.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Checks that path can be written and opens it (a temporary file, the descriptor or the path
  // itself); false with one line in error ("cannot write out/x.csv: No such file or directory").
  bool Open(const std::string& path, std::string& error);
  std::ostream& Stream() { return m_stream; }
  // Finish, then the temporary file renamed over the target.
  bool Commit(std::string& error);
  // Closes and removes the temporary file; the target is left as it was.
  void Discard();

  const std::string& TemporaryPath() const { return m_temporary; }
  const OutputPlan& Plan() const { return m_plan; }
  // The descriptor the bytes go to, or -1 while none is open.
  int Fd() const { return m_buffer ? m_buffer->Fd() : -1; }

  // Writes every byte and closes; the temporary file stays for Install. False with the message.
  bool Finish(std::string& error);
  // Renames the finished temporary file over the target (nothing to do for other plans); once a
  // stop signal has arrived, removes it instead and fails with "interrupted; PATH was not
  // written".
  bool Install(std::string& error);

 private:
  std::string m_path;  // as given, for messages
  OutputPlan m_plan;
  std::string m_temporary;  // kReplace: the file written until Install
  int m_slot = -1;          // its place among the files a second signal removes
  std::unique_ptr<FdOutputBuffer> m_buffer;
  std::ostream m_stream{nullptr};
};

// The outputs of one command, which appear together or not at all: Commit writes every one to
// its last byte first, then renames the temporary files into place; when a rename fails, the
// outputs already renamed are taken back (a replaced file is restored from a hard link kept
// while committing, a new one removed). Outputs written straight through (a pipe, a terminal)
// cannot be taken back once written.
class OutputSet {
 public:
  // Opens every path; false with the message (and nothing left behind) when one cannot be
  // written or two of them are one file.
  bool Open(const std::vector<std::string>& paths, std::string& error);
  OutputFile& operator[](std::size_t i) { return *m_files[i]; }
  std::size_t size() const { return m_files.size(); }
  bool Commit(std::string& error);
  void Discard();

 private:
  std::vector<std::unique_ptr<OutputFile>> m_files;
};

}  // namespace kelvor::cli
