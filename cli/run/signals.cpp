#include "run/signals.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "wmm_calculator.h"

namespace kelvor::cli {

namespace {

std::atomic<int> g_signal{0};
struct sigaction g_previous[3];

// Temporary files that a second signal or a closed pipe removes: fixed buffers, since a handler
// may only read them. A slot is marked used after its path is complete and free before it
// changes.
constexpr std::size_t kTemporarySlots = 8;
char g_temporaries[kTemporarySlots][4096] = {};
std::atomic<bool> g_slotUsed[kTemporarySlots] = {};

// Threads that write files at once (a server's requests) take their slots one at a time, so that
// two never fill the same one; the handlers only read.
std::mutex g_slotsTaken;

int RegisterTemporarySlot(const std::string& path) {
  if (path.empty() || path.size() >= sizeof g_temporaries[0]) return -1;
  const std::lock_guard lock(g_slotsTaken);
  for (std::size_t i = 0; i < kTemporarySlots; ++i) {
    if (g_slotUsed[i].load()) continue;
    std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
    g_slotUsed[i] = true;
    return static_cast<int>(i);
  }
  return -1;
}

void UnregisterTemporarySlot(int slot) {
  if (slot >= 0) g_slotUsed[static_cast<std::size_t>(slot)] = false;
}

// Async-signal-safe.
void RemoveTemporaries() {
  for (std::size_t i = 0; i < kTemporarySlots; ++i)
    if (g_slotUsed[i].load()) ::unlink(g_temporaries[i]);
}

extern "C" void OnStopSignal(int signal) {
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, signal)) {
    RemoveTemporaries();
    ::_exit(128 + signal);
  }
}

extern "C" void OnWake(int) {}

// A read of a mapped geoid grid that was cut off in place since it was checked: the command
// stops with a message and status 1, its temporary files removed. Any other SIGBUS is raised
// again with the default action (SIGBUS is blocked in its handler, and delivered on return).
extern "C" void OnBusError(int, siginfo_t* info, void*) {
  if (info != nullptr && kelvor::InMappedGeoidFile(info->si_addr)) {
    RemoveTemporaries();
    static constexpr char kMessage[] =
        "kelvor-cli: error: the geoid grid was cut off while it was read (a file of the data "
        "directory was written in place instead of replaced)\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(1);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

extern "C" void OnBrokenPipe(int) {
  RemoveTemporaries();
  // SIGPIPE is blocked while its handler runs: raised with the default action restored, it ends
  // the process as soon as the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  ::raise(SIGPIPE);
}

}  // namespace

int RegisterTemporaryFile(const std::string& path) {
  return RegisterTemporarySlot(path);
}

void UnregisterTemporaryFile(int slot) {
  UnregisterTemporarySlot(slot);
}

// ---- Signals ----

StopSignals::StopSignals() {
  g_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns and its caller sees the flag
  ::sigaction(SIGINT, &action, &g_previous[0]);
  ::sigaction(SIGTERM, &action, &g_previous[1]);
  action.sa_handler = OnWake;
  ::sigaction(WakeSignal(), &action, &g_previous[2]);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &g_previous[0], nullptr);
  ::sigaction(SIGTERM, &g_previous[1], nullptr);
  ::sigaction(WakeSignal(), &g_previous[2], nullptr);
}

const std::atomic<int>& StopSignals::Flag() {
  return g_signal;
}

void StopSignals::Reclaim() {
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == OnStopSignal) continue;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

void StopSignals::WakeThread(pthread_t thread) {
  ::pthread_kill(thread, WakeSignal());
}

void InstallBrokenPipeHandler() {
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  // A parent may have blocked it; a blocked SIGPIPE would turn a closed pipe into an error.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void InstallBusErrorHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace kelvor::cli
