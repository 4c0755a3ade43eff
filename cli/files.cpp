/*
 * Reads input through a file descriptor, writes output so that a regular target is replaced only
 * once complete, and handles SIGINT and SIGTERM. OutputFile writes to a temporary file beside the
 * target; Commit renames it into place, while Discard, also run by the destructor, removes it. The
 * first stop signal is only recorded in g_signal, which makes an interrupted read end the input. A
 * second one removes the file named in g_removePath and exits at once.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kelvor::cli {
namespace fs = std::filesystem;

namespace {

std::atomic<int> g_signal{0};
// The temporary file a second signal removes; a fixed buffer, since a handler may only read it.
char g_removePath[4096] = {};
struct sigaction g_previous[2];

// The exchange succeeds only while the flag is 0, so the first signal is kept and the program can
// stop in its own way. The next one, of either kind, exits with 128 plus its number, 130 for
// SIGINT. unlink and _exit are among the calls a handler may make; std::exit is not.
extern "C" void OnStopSignal(int signal) {
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, signal)) {
    if (g_removePath[0] != '\0') ::unlink(g_removePath);
    ::_exit(128 + signal);
  }
}

std::string Problem(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

FdInputBuffer::~FdInputBuffer() {
  if (m_owned && m_fd >= 0) ::close(m_fd);
}

bool FdInputBuffer::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  // Opening a directory for reading succeeds on POSIX systems and only the read fails, so it is
  // refused here.
  if (fs::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // The earlier descriptor is closed only after the new one has opened, so a failed Open leaves
  // the buffer as it was.
  if (m_owned && m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_owned = true;
  // Empties the get area: characters left from an earlier input are dropped and the next access
  // calls underflow.
  setg(m_buffer, m_buffer, m_buffer);
  return true;
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (true) {
    const ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
    if (n > 0) {
      setg(m_buffer, m_buffer, m_buffer + n);
      return traits_type::to_int_type(*gptr());
    }
    if (n == 0) return traits_type::eof();
    // An interrupted read is retried unless a stop signal was recorded; then it looks like the end
    // of the input.
    if (errno == EINTR) {
      if (g_signal.load() == 0) continue;
      return traits_type::eof();
    }
    // A failed read is not the end of the input: the stream that called this sets its badbit.
    m_readError = errno;
    throw std::system_error(m_readError, std::generic_category());
  }
}

OutputFile::~OutputFile() {
  Discard();
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  m_target = path;
  // A link is followed, so the file it points to is replaced and the link stays.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) m_target = resolved.string();
  }
  const fs::file_status status = fs::status(m_target, ec);
  const bool exists = fs::exists(status);
  if (exists && fs::is_directory(status)) {
    error = Problem(path, EISDIR);
    return false;
  }
  // A rename needs write permission on the directory, not on the file, so without this test a
  // read-only target would be replaced.
  if (exists && ::access(m_target.c_str(), W_OK) != 0) {
    error = Problem(path, errno);
    return false;
  }
  // Devices and pipes are written directly, since a rename would put a regular file in their
  // place. m_temporary stays empty, so Commit and Discard skip the rename and the unlink.
  if (exists && !fs::is_regular_file(status)) {
    m_stream.open(m_target, std::ios::out | std::ios::binary);
    if (!m_stream) {
      error = Problem(path, errno);
      return false;
    }
    m_open = true;
    return true;
  }

  const fs::path target(m_target);
  // The temporary file shares the target's directory because rename cannot cross file systems. A
  // bare name such as out.svg has no parent and uses the current directory.
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = Problem(path, errno);
    return false;
  }
  // mkstemp makes the file private (0600); give it what the target has, or what a new file gets.
  mode_t mode = 0;
  if (exists) {
    struct stat info {};
    mode = ::stat(m_target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  } else {
    // The mask can be read only by setting it, so it is set and put back at once. A mask of 022
    // gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  m_temporary = name.data();
  m_stream.open(m_temporary, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!m_stream) {
    error = Problem(path, errno);
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
    return false;
  }
  m_open = true;
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!m_open) {
    error = "no output file is open";
    return false;
  }
  // Buffered output may fail only when it reaches the disk, so the state is taken after the flush
  // and again after the close, before the target is touched.
  m_stream.flush();
  const bool written = static_cast<bool>(m_stream);
  m_stream.close();
  if (!written || m_stream.fail()) {
    error = "cannot write " + m_target + ": the output could not be written completely";
    Discard();
    return false;
  }
  if (!m_temporary.empty() && std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    error = Problem(m_target, errno);
    Discard();
    return false;
  }
  m_temporary.clear();
  m_open = false;
  return true;
}

// May run repeatedly: after Commit or an earlier Discard the stream is closed and the name empty,
// so nothing is removed.
void OutputFile::Discard() {
  if (m_stream.is_open()) m_stream.close();
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
  m_open = false;
}

StopSignals::StopSignals() {
  // Cleared before the handlers are installed, so a signal that arrives right after is not lost.
  g_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns and the reader sees the flag
  ::sigaction(SIGINT, &action, &g_previous[0]);
  ::sigaction(SIGTERM, &action, &g_previous[1]);
}

// The old handlers return before the path is cleared, so OnStopSignal is no longer installed for
// these signals when the buffer changes.
StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &g_previous[0], nullptr);
  ::sigaction(SIGTERM, &g_previous[1], nullptr);
  g_removePath[0] = '\0';
}

const std::atomic<int>& StopSignals::Flag() {
  return g_signal;
}

void StopSignals::RemoveOnSecondSignal(const std::string& path) {
  g_removePath[0] = '\0';
  // A path that doesn't fit with its terminating zero leaves the buffer empty, and a second signal
  // then exits without removing a file.
  if (path.size() < sizeof g_removePath) std::memcpy(g_removePath, path.c_str(), path.size() + 1);
}

}  // namespace kelvor::cli
