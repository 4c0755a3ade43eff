#include "run/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "wmm_calculator.h"

namespace kelvor::cli {
namespace fs = std::filesystem;

namespace {

std::atomic<int> g_signal{0};
struct sigaction g_previous[3];

// Temporary files that a second signal or a closed pipe removes: fixed buffers, since a handler
// may only read them. A slot is marked used after its path is complete and free before it
// changes.
constexpr std::size_t kTemporarySlots = 8;
char g_temporaries[kTemporarySlots][4096] = {};
std::atomic<bool> g_slotUsed[kTemporarySlots] = {};

int RegisterTemporary(const std::string& path) {
  if (path.empty() || path.size() >= sizeof g_temporaries[0]) return -1;
  for (std::size_t i = 0; i < kTemporarySlots; ++i) {
    if (g_slotUsed[i].load()) continue;
    std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
    g_slotUsed[i] = true;
    return static_cast<int>(i);
  }
  return -1;
}

void UnregisterTemporary(int slot) {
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

// The directory a path's file is made in, as the user wrote it ("out/" for out/x.csv).
std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return "./";
  std::string text = parent.string();
  if (text.back() != '/') text += '/';
  return text;
}

// N of /dev/stdout (1), /dev/stderr (2), /dev/fd/N or /proc/self/fd/N; -1 for other paths.
int DescriptorNamed(const std::string& path) {
  std::error_code ec;
  const std::string p = fs::absolute(path, ec).lexically_normal().string();
  if (ec) return -1;
  if (p == "/dev/stdout") return 1;
  if (p == "/dev/stderr") return 2;
  const std::string ownFds = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view prefix :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view(ownFds)}) {
    if (!p.starts_with(prefix) || p.size() == prefix.size() || p.size() > prefix.size() + 9)
      continue;
    int fd = 0;
    for (std::size_t i = prefix.size(); i < p.size(); ++i) {
      if (p[i] < '0' || p[i] > '9') return -1;
      fd = fd * 10 + (p[i] - '0');
    }
    return fd;
  }
  return -1;
}

// The absolute path a chain of symbolic links ends at, where the last one names nothing yet.
std::string ResolveDanglingLink(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  for (int i = 0; i < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++i) {
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  const fs::path resolved = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal().string() : resolved.string();
}

FileIdentity FromStat(const struct stat& info) {
  FileIdentity id;
  id.exists = true;
  id.regular = S_ISREG(info.st_mode);
  id.device = info.st_dev;
  id.inode = info.st_ino;
  return id;
}

FileIdentity MissingFile(const std::string& path) {
  FileIdentity id;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  id.path = ec ? fs::absolute(path).lexically_normal().string() : resolved.string();
  return id;
}

}  // namespace

std::string WriteProblem(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// ---- FdInputBuffer ----

FdInputBuffer::~FdInputBuffer() {
  if (m_owned && m_fd >= 0) ::close(m_fd);
}

bool FdInputBuffer::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (m_owned && m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_owned = true;
  setg(m_buffer, m_buffer, m_buffer);
  return true;
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (true) {
    // A stop signal ends the input also while data keeps coming (a line that never ends).
    if (g_signal.load() != 0) return traits_type::eof();
    const ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
    if (n > 0) {
      setg(m_buffer, m_buffer, m_buffer + n);
      return traits_type::to_int_type(*gptr());
    }
    if (n == 0) return traits_type::eof();
    if (errno == EINTR) continue;  // the loop's first test ends the input after a stop signal
    // A failed read is not the end of the input: the stream that called this sets its badbit.
    m_readError = errno;
    throw std::system_error(m_readError, std::generic_category());
  }
}

// ---- FdOutputBuffer ----

FdOutputBuffer::~FdOutputBuffer() {
  if (m_owned && m_fd >= 0) ::close(m_fd);
}

bool FdOutputBuffer::WriteAll(const char* data, std::size_t size) {
  if (m_error != 0) return false;
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      m_error = errno;
      return false;
    } else if (n == 0) {
      m_error = EIO;
      return false;
    }
    // A write cut short by a stop signal (a full pipe whose reader does not read) is not
    // continued.
    if (size > 0 && g_signal.load() != 0) {
      m_error = EINTR;
      return false;
    }
  }
  return true;
}

bool FdOutputBuffer::Drain() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(m_buffer, m_buffer + sizeof m_buffer);
  return WriteAll(m_buffer, size);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize FdOutputBuffer::xsputn(const char* data, std::streamsize size) {
  const auto room = epptr() - pptr();
  if (size <= room) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }
  // A large block goes out in one write after what is buffered.
  if (!Drain() || !WriteAll(data, static_cast<std::size_t>(size))) return 0;
  return size;
}

int FdOutputBuffer::sync() {
  return Drain() ? 0 : -1;
}

bool FdOutputBuffer::Close() {
  bool ok = Drain();
  if (m_owned && m_fd >= 0) {
    if (::close(m_fd) != 0 && ok) {
      m_error = errno;
      ok = false;
    }
    m_fd = -1;
  }
  return ok;
}

// ---- Where an output goes ----

namespace {

// The descriptor a path names when it, or a symbolic link on the way to what it names, is one of
// the descriptor names (a link to /dev/stdout); -1 otherwise.
int DescriptorBehind(const std::string& path) {
  int fd = DescriptorNamed(path);
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  for (int i = 0; i < 40 && fd < 0 && fs::is_symlink(fs::symlink_status(p, ec)); ++i) {
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
    fd = DescriptorNamed(p.string());
  }
  return fd;
}

}  // namespace

bool PlanOutput(const std::string& path, OutputPlan& plan, std::string& error) {
  plan = OutputPlan{};
  if (path.empty()) {
    error = "cannot write an output with an empty name";
    return false;
  }
  if (const int fd = DescriptorBehind(path); fd >= 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      error = WriteProblem(path, EBADF);
      return false;
    }
    plan.kind = OutputPlan::Kind::kDescriptor;
    plan.fd = fd;
    return true;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      error = WriteProblem(path, errno);
      return false;
    }
    plan.target = path;  // a new file
    return true;
  }
  if (S_ISLNK(info.st_mode)) {
    if (::stat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        error = WriteProblem(path, errno);
        return false;
      }
      plan.target = ResolveDanglingLink(path);  // the file the link names is made
      return true;
    }
    if (S_ISREG(info.st_mode)) {
      // The file the link leads to is replaced; the link stays and still leads to it.
      std::error_code ec;
      const fs::path target = fs::canonical(path, ec);
      if (ec) {
        error = WriteProblem(path, ec.value());
        return false;
      }
      plan.target = target.string();
      return true;
    }
  }
  if (S_ISDIR(info.st_mode)) {
    error = WriteProblem(path, EISDIR);
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    plan.target = path;
    return true;
  }
  plan.kind = OutputPlan::Kind::kDirect;
  plan.target = path;
  return true;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  if (exists != other.exists) return false;
  if (exists) return device == other.device && inode == other.inode;
  return !path.empty() && path == other.path;
}

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? FromStat(info) : FileIdentity{};
}

FileIdentity IdentityOfInput(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? FromStat(info) : MissingFile(path);
}

FileIdentity IdentityOfOutput(const OutputPlan& plan) {
  if (plan.kind == OutputPlan::Kind::kDescriptor) return IdentityOfDescriptor(plan.fd);
  return IdentityOfInput(plan.target);
}

FileIdentity IdentityOfOutputPath(const std::string& path) {
  OutputPlan plan;
  std::string ignored;
  return PlanOutput(path, plan, ignored) ? IdentityOfOutput(plan) : FileIdentity{};
}

std::string OutputClash(const std::vector<NamedFile>& outputs,
                        const std::vector<NamedFile>& inputs) {
  const auto label = [](const NamedFile& file) {
    return file.option.empty() ? file.name : file.option + " " + file.name;
  };
  for (const NamedFile& output : outputs)
    for (const NamedFile& input : inputs)
      if (input.identity.regular && output.identity == input.identity)
        return label(output) + " is " + input.name + " (see --help)";
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const NamedFile& first = outputs[i];
      const NamedFile& second = outputs[j];
      const FileIdentity& id = first.identity;
      if (!(id.regular || !id.exists) || !(id == second.identity)) continue;
      // Standard output has no path of its own: the other output's path names the file.
      if (first.option.empty() || second.option.empty()) {
        const NamedFile& file = first.option.empty() ? second : first;
        return file.option + " names the same file as standard output: " + file.name;
      }
      return second.option + " names the same file as " + first.option + ": " + first.name;
    }
  return {};
}

// ---- OutputFile ----

OutputFile::~OutputFile() {
  Discard();
}

namespace {

// mkstemp makes a file private (0600): gives it the mode of the file it replaces (and its owner
// and group where this user may set them), or what a new file gets.
void GiveModeOf(int fd, const struct stat* old) {
  mode_t mode = 0;
  if (old != nullptr) {
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      // Not permitted: the file becomes this user's, as any rewritten file would.
    }
    mode = old->st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
}

}  // namespace

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  m_path = path;
  if (!PlanOutput(path, m_plan, error)) return false;
  int fd = -1;
  switch (m_plan.kind) {
    case OutputPlan::Kind::kDescriptor:
      m_buffer = std::make_unique<FdOutputBuffer>(m_plan.fd, false);
      break;
    case OutputPlan::Kind::kDirect:
      // No O_TRUNC and no O_CREAT: a FIFO or device is written as it is (opening a FIFO waits
      // for its reader; a stop signal ends the wait).
      fd = ::open(m_plan.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        error = WriteProblem(path, errno);
        return false;
      }
      m_buffer = std::make_unique<FdOutputBuffer>(fd, true);
      break;
    case OutputPlan::Kind::kReplace: {
      const std::string& target = m_plan.target;
      struct stat old {};
      const bool exists = ::stat(target.c_str(), &old) == 0;
      if (exists && ::access(target.c_str(), W_OK) != 0) {
        error = WriteProblem(path, errno);
        return false;
      }
      const std::string directory = DirectoryOf(target);
      std::string name = directory + "." + fs::path(target).filename().string() + ".XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0) {
        const int problem = errno;
        error = problem == EACCES || problem == EPERM
                    ? "cannot write " + path + ": permission denied on directory " +
                          (target == path ? DirectoryOf(path) : directory)
                    : WriteProblem(path, problem);
        return false;
      }
      GiveModeOf(fd, exists ? &old : nullptr);
      m_temporary = name;
      m_slot = RegisterTemporary(m_temporary);
      m_buffer = std::make_unique<FdOutputBuffer>(fd, true);
      break;
    }
  }
  m_stream.rdbuf(m_buffer.get());
  m_stream.clear();
  return true;
}

bool OutputFile::Finish(std::string& error) {
  if (!m_buffer) {
    error = "no output file is open";
    return false;
  }
  m_stream.flush();
  const bool streamOk = static_cast<bool>(m_stream);
  if (!m_buffer->Close() || !streamOk) {
    const int problem = m_buffer->Error();
    error = problem != 0
                ? WriteProblem(m_path, problem)
                : "cannot write " + m_path + ": the output could not be written completely";
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Install(std::string& error) {
  if (!m_temporary.empty()) {
    // A stop signal that arrived while the last bytes were written (a raster's closing pass, a
    // picture's conversion) still leaves the target as it was.
    if (g_signal.load() != 0) {
      error = "interrupted; " + m_path + " was not written";
      Discard();
      return false;
    }
    if (std::rename(m_temporary.c_str(), m_plan.target.c_str()) != 0) {
      const int problem = errno;
      error = problem == EACCES || problem == EPERM
                  ? "cannot write " + m_path + ": permission denied on directory " +
                        DirectoryOf(m_plan.target)
                  : WriteProblem(m_path, problem);
      Discard();
      return false;
    }
    UnregisterTemporary(m_slot);
    m_slot = -1;
    m_temporary.clear();
  }
  m_stream.rdbuf(nullptr);
  m_buffer.reset();
  return true;
}

bool OutputFile::Commit(std::string& error) {
  return Finish(error) && Install(error);
}

void OutputFile::Discard() {
  m_stream.rdbuf(nullptr);
  m_buffer.reset();  // closes an owned descriptor without writing what is buffered
  if (!m_temporary.empty()) {
    UnregisterTemporary(m_slot);
    ::unlink(m_temporary.c_str());
  }
  m_slot = -1;
  m_temporary.clear();
}

// ---- OutputSet ----

bool OutputSet::Open(const std::vector<std::string>& paths, std::string& error) {
  Discard();
  for (const auto& path : paths) {
    m_files.push_back(std::make_unique<OutputFile>());
    if (!m_files.back()->Open(path, error)) {
      Discard();
      return false;
    }
  }
  return true;
}

namespace {

// A second name for an existing file, beside it, so that it can be put back after it was
// replaced; empty when the file system refuses (no hard links there).
std::string KeepAside(const std::string& target) {
  const std::string base = DirectoryOf(target) + "." + fs::path(target).filename().string() +
                           ".kept-" + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 100; ++i) {
    const std::string name = base + std::to_string(i);
    if (::link(target.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace

bool OutputSet::Commit(std::string& error) {
  for (auto& file : m_files)
    if (!file->Finish(error)) {
      Discard();
      return false;
    }
  std::size_t replaced = 0;
  for (auto& file : m_files)
    if (file->Plan().kind == OutputPlan::Kind::kReplace) ++replaced;
  struct Step {
    std::string target;
    std::string kept;  // the earlier file's second name, or empty
    bool existed = false;
  };
  std::vector<Step> done;
  for (auto& file : m_files) {
    if (file->Plan().kind != OutputPlan::Kind::kReplace) continue;
    Step step;
    step.target = file->Plan().target;
    struct stat info {};
    step.existed = ::lstat(step.target.c_str(), &info) == 0;
    // With one file to replace there is nothing to take back.
    if (replaced > 1 && step.existed) step.kept = KeepAside(step.target);
    if (!file->Install(error)) {
      if (!step.kept.empty()) ::unlink(step.kept.c_str());
      for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!it->kept.empty())
          std::rename(it->kept.c_str(), it->target.c_str());
        else if (!it->existed)
          ::unlink(it->target.c_str());
      }
      Discard();
      return false;
    }
    done.push_back(std::move(step));
  }
  for (const auto& step : done)
    if (!step.kept.empty()) ::unlink(step.kept.c_str());
  m_files.clear();
  return true;
}

void OutputSet::Discard() {
  for (auto& file : m_files) file->Discard();
  m_files.clear();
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

bool FinishStandardOutput(std::ostream& out, FdOutputBuffer& buffer, int& problem) {
  out.flush();
  bool written = static_cast<bool>(out) && buffer.Error() == 0;
  problem = buffer.Error();
  if (::close(buffer.Fd()) != 0 && errno != EBADF && written) {
    written = false;
    problem = errno;
  }
  return written;
}

bool ProgressBarWanted(int errFd, int rowsFd) {
  if (::isatty(errFd) != 1) return false;
  if (rowsFd < 0 || ::isatty(rowsFd) != 1) return true;
  struct stat err {
  }, rows{};
  if (::fstat(errFd, &err) != 0 || ::fstat(rowsFd, &rows) != 0) return false;
  return err.st_rdev != rows.st_rdev;
}

}  // namespace kelvor::cli
