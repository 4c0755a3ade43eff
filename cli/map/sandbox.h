// Where GMT works while a map is drawn: a private directory for its files, and a stop signal
// passed on to the programs it runs.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace kelvor::cli {

// A private directory for GMT's files, removed with everything in it. Its path reaches a shell
// command that GMT's psconvert builds for Ghostscript, so it is made under the system's temporary
// directory only when that path holds nothing but plain characters, and under /tmp otherwise.
class PrivateDirectory {
 public:
  PrivateDirectory();
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  // Empty when the directory could not be made.
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// While it lives, a stop signal also stops the programs GMT runs. GMT runs Ghostscript with
// system(), which ignores SIGINT in this process until the program ends; a thread puts the stop
// handler back meanwhile and, once a stop signal has arrived, ends every descendant process with
// SIGTERM, so that system() returns and the map stops between GMT's modules. A StopSignals must
// live around it.
class ChildProcessStopper {
 public:
  ChildProcessStopper();
  ~ChildProcessStopper();
  ChildProcessStopper(const ChildProcessStopper&) = delete;
  ChildProcessStopper& operator=(const ChildProcessStopper&) = delete;

 private:
  void Run();

  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace kelvor::cli
