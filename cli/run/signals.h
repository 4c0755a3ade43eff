// The stop signals of a command (SIGINT, SIGTERM) and a closed pipe: a first signal is a flag
// the computation reads, a second ends the process at once; both remove the temporary files of
// open outputs first.
#pragma once

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <string>

namespace kelvor::cli {

// Installs handlers for SIGINT and SIGTERM for its lifetime. The first signal only stores its
// number (read it with Signal() or pass Flag() to a long computation, which stops and cleans up);
// a second one removes the temporary files of open outputs and ends the process at once with
// status 128 + signal. Handlers are installed without SA_RESTART, so a blocking read, write or
// open returns. A thread that may block in a system call is woken with WakeSignal() (see
// WakeThread).
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  static const std::atomic<int>& Flag();
  static int Signal() { return Flag().load(); }
  // The signal that interrupts a thread's blocking system call (a no-op handler while a
  // StopSignals lives; ignored by default otherwise).
  static int WakeSignal() { return SIGURG; }
  // Interrupts a blocking system call of thread (a write to a full pipe, say).
  static void WakeThread(pthread_t thread);
  // Puts the handlers back where a library has replaced them (system() ignores SIGINT while its
  // program runs); a no-op otherwise.
  static void Reclaim();
};

// Records a temporary file for the handlers to remove when the process ends on a second signal
// or a closed pipe (at most a few at once, paths below 4096 bytes): its slot, or -1 when none is
// free (the file is then left to its owner alone).
int RegisterTemporaryFile(const std::string& path);
// Forgets the file of a slot RegisterTemporaryFile gave (nothing for -1).
void UnregisterTemporaryFile(int slot);

// A closed pipe (`| head`) ends the process as it ends other Unix tools, by SIGPIPE (status 141
// in the shell), quietly; the handler first removes the temporary files of open outputs. main
// installs it once.
void InstallBrokenPipeHandler();
// The geoid grid is mapped, not read: a grid file cut off in place while a command runs (not
// replaced, as an installation replaces it) makes its next read a SIGBUS, which this handler turns
// into a one-line error and status 1. main installs it once.
void InstallBusErrorHandler();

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
