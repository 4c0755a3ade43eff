// Files and signals of a long command: an input read straight from a file descriptor, an output
// file that appears whole or not at all, and the stop signals.
#pragma once

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <streambuf>
#include <string>

namespace kelvor::cli {

// A stream buffer reading a file descriptor in large blocks. A read interrupted by one of
// StopSignals' signals ends the input, so that a command waiting for input on a pipe or terminal
// can stop; other interruptions are retried.
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd) : m_fd(fd) {}
  FdInputBuffer(const FdInputBuffer&) = delete;
  FdInputBuffer& operator=(const FdInputBuffer&) = delete;
  ~FdInputBuffer() override;

  // Opens path for reading and takes the descriptor; false with one line in error
  // ("cannot read in.csv: No such file or directory") otherwise.
  bool Open(const std::string& path, std::string& error);
  // The errno of a failed read, or 0.
  int ReadError() const { return m_readError; }

 protected:
  int_type underflow() override;

 private:
  int m_fd = -1;
  bool m_owned = false;
  int m_readError = 0;
  char m_buffer[1 << 16];
};

// Writes to a temporary file in the target's directory and renames it over the target on
// Commit, so a reader never sees half a file and a failed run leaves none behind. The temporary
// file is removed on Discard, on destruction without Commit, and by StopSignals on a second
// signal. A target that exists and is not a regular file (a device, a FIFO) is written directly,
// since it cannot be replaced.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Checks that path can be written and creates the temporary file; false with one line in
  // error ("cannot write out/x.csv: No such file or directory") otherwise.
  bool Open(const std::string& path, std::string& error);
  std::ostream& Stream() { return m_stream; }
  // Flushes, closes and renames the temporary file over the target.
  bool Commit(std::string& error);
  // Closes and removes the temporary file; the target is left as it was.
  void Discard();

  const std::string& TemporaryPath() const { return m_temporary; }

 private:
  std::string m_target;
  std::string m_temporary;  // empty when writing the target directly
  std::ofstream m_stream;
  bool m_open = false;
};

// Installs handlers for SIGINT and SIGTERM for its lifetime. The first signal only stores its
// number (read it with Signal() or pass Flag() to a long computation, which stops and cleans up);
// a second one removes the file named by RemoveOnSecondSignal and ends the process at once with
// status 128 + signal. Handlers are installed without SA_RESTART, so a read waiting for input
// returns.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  static const std::atomic<int>& Flag();
  static int Signal() { return Flag().load(); }
  // The file a second signal removes (copied; empty for none).
  static void RemoveOnSecondSignal(const std::string& path);
};

// Threads started while one of these lives leave SIGINT and SIGTERM to the thread that made it
// (a new thread inherits its creator's signal mask), so a stop signal always reaches the thread
// that handles it, e.g. one that waits for input.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &m_previous);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t m_previous;
};

}  // namespace kelvor::cli
