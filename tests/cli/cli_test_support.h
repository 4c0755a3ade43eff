// Helpers for the kelvor-cli tests: running the built executable, temporary directories, and the
// source tree's later coefficient files.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvor::cli::test {

namespace fs = std::filesystem;

inline const std::string kCliPath = KELVOR_CLI_PATH;
inline const std::string kModelsDir = KELVOR_MODELS_DIR;

// A directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvor-cli-test-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  // Names of the entries, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path m_path;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A file of /proc (a process's stat, status or cmdline), or empty when it cannot be read: the
// process may end while it is read, and a read that then fails with ESRCH would make a stream
// throw from underflow, not merely stop.
inline std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The child's exit status, or 128 + signal when a signal ended it; -1 when it was still running
// after guardSeconds (a guard against a hang, not a measurement: the child is then killed). usage,
// when given, receives what the child used (its peak resident memory among it).
inline int WaitCli(pid_t pid, int guardSeconds = 20, rusage* usage = nullptr) {
  int status = 0;
  // Its pidfd becomes readable when it ends: the wait costs no polling.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&ended, 1, guardSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
  }
  ::wait4(pid, &status, 0, usage);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A command that runs longer than this in a test is taken for a hang.
inline constexpr int kCommandGuardSeconds = 120;

struct RunResult {
  int status = -1;  // exit status, 128 + signal when killed, -1 when stopped by the guard
  std::string out;
  std::string err;
};

// Runs program with argv (no shell; argv[0] included), stdin from the text given, and collects
// its output.
inline RunResult RunProgram(const std::string& program, std::vector<std::string> argv,
                            const std::string& input) {
  TempDir io;
  const std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  WriteFile(inPath, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  RunResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ) == 0)
    result.status = WaitCli(pid, kCommandGuardSeconds);
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// Runs kelvor-cli with args (no shell), stdin from the text given, and collects its output.
inline RunResult RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {kCliPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(kCliPath, std::move(argv), input);
}

// A shell prefix that limits the memory of the command after it to `kilobytes`, as a guard.
// AddressSanitizer's shadow memory needs far more address space than any ulimit -v allows, so
// under it the sanitizer's own resident-memory limit takes that place.
inline std::string MemoryGuard(long kilobytes) {
#if defined(__SANITIZE_ADDRESS__)
  return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=" +
         std::to_string(kilobytes / 1024) + "\" && ";
#else
  return "ulimit -v " + std::to_string(kilobytes) + " && ";
#endif
}

// RunCli under a hard limit: at most `kilobytes` of memory (MemoryGuard) and `seconds` of
// time (then SIGKILL), so that a reader that does not stop cannot take the machine down. The
// limits are guards, not measurements.
inline RunResult RunCliLimited(const std::vector<std::string>& args, long kilobytes, int seconds,
                               const std::string& input = "") {
  std::vector<std::string> shell = {
      "/bin/sh", "-c",
      MemoryGuard(kilobytes) + "exec timeout -s KILL " + std::to_string(seconds) + " \"$0\" \"$@\"",
      kCliPath};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", std::move(shell), input);
}

// Runs `sh -c script` with the arguments after it as $1..., standard error to errPath.
inline int RunShell(const std::string& script, const std::vector<std::string>& args,
                    const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> all = {"sh", "-c", script, "sh"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ) == 0)
    status = WaitCli(pid, kCommandGuardSeconds);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// A kelvor-cli child whose standard descriptors, user and thread limit a test chooses.
struct ChildOptions {
  int in = -1, out = -1, err = -1;  // given to the child as 0, 1 and 2 (-1: /dev/null)
  // Run as another user when the tests run as root, so that permissions and RLIMIT_NPROC apply
  // to the child as they do to a user: nobody, or with extra_tasks a user of this test process's
  // own (UnusedUid).
  bool as_user = false;
  // RLIMIT_NPROC: at most this many more tasks (processes and threads) than the child's user
  // already has, the child's own main thread included; -1 for no limit.
  long extra_tasks = -1;
  std::string cwd;  // the child's working directory (empty: the test's)
};

// Tasks (processes and their threads) whose real user is uid.
inline long TasksOf(uid_t uid) {
  long count = 0;
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    std::error_code taskError;
    for (const auto& task : fs::directory_iterator(process.path() / "task", taskError)) {
      std::istringstream status(ReadProcFile(task.path() / "status"));
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("Uid:")) {
          if (std::stoul(line.substr(4)) == uid) ++count;
          break;
        }
    }
  }
  return count;
}

inline uid_t NobodyUid() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

// A user id that no account has and no other process runs as: 2^30 + this process's id, which no
// two live processes share. A child capped by RLIMIT_NPROC runs as it: the kernel counts every
// task of the child's user against that limit (at its exec after setuid, and at each thread it
// starts), so with nobody a process that another test suite on the machine starts as nobody
// between the count and the exec would make the limit wrong.
inline uid_t UnusedUid() {
  const uid_t uid = (uid_t{1} << 30) + static_cast<uid_t>(::getpid());
  if (::getpwuid(uid) != nullptr || TasksOf(uid) != 0)
    throw std::logic_error("user id " + std::to_string(uid) + " is in use");
  return uid;
}

// A directory every user may enter, made once, for what children that run as another user must
// read: the build tree and the source tree may lie below a directory only their owner can enter (a
// checkout in a private temporary directory, say). It holds kelvor-cli with the data files beside
// it, and copies of other files such a child reads (ReadableByAnyUser).
class AnyUserDir {
 public:
  static AnyUserDir& Get() {
    static AnyUserDir dir;
    return dir;
  }
  const std::string& Cli() const { return m_cli; }
  // A copy of the file at path in this directory, made on the first call for that path.
  std::string ReadableByAnyUser(const std::string& path) {
    for (const auto& [original, copy] : m_copies)
      if (original == path) return copy;
    const fs::path copy = m_dir.path() / ("file-" + std::to_string(m_copies.size()));
    fs::copy_file(path, copy);
    ::chmod(copy.c_str(), 0644);
    return m_copies.emplace_back(path, copy.string()).second;
  }

 private:
  AnyUserDir() {
    ::chmod(m_dir.path().c_str(), 0755);
    // The program in bin/, every data file and folder beside it (the test programs there are
    // not needed), and its plugins where it looks for them from bin/.
    const fs::path cli(kCliPath);
    const fs::path bin = m_dir.path() / "bin";
    fs::create_directory(bin);
    fs::copy_file(cli, bin / cli.filename());
    for (const auto& entry : fs::directory_iterator(cli.parent_path())) {
      const bool program = entry.is_regular_file() && (entry.status().permissions() &
                                                       fs::perms::owner_exec) != fs::perms::none;
      if (!program)
        fs::copy(entry.path(), bin / entry.path().filename(), fs::copy_options::recursive);
    }
    const fs::path plugins = cli.parent_path() / KELVOR_TEST_PLUGIN_RELATIVE_DIR;
    if (fs::is_directory(plugins)) {
      const fs::path copy = (bin / KELVOR_TEST_PLUGIN_RELATIVE_DIR).lexically_normal();
      fs::create_directories(copy);
      fs::copy(plugins, copy, fs::copy_options::recursive);
    }
    // Readable by all (and the programs and folders enterable), whatever the umask of the build.
    constexpr fs::perms kRead = fs::perms::group_read | fs::perms::others_read;
    constexpr fs::perms kExec = fs::perms::group_exec | fs::perms::others_exec;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path())) {
      const bool program = entry.is_regular_file() && (entry.status().permissions() &
                                                       fs::perms::owner_exec) != fs::perms::none;
      fs::permissions(entry.path(), entry.is_directory() || program ? kRead | kExec : kRead,
                      fs::perm_options::add);
    }
    m_cli = (bin / cli.filename()).string();
  }
  TempDir m_dir;
  std::string m_cli;
  std::vector<std::pair<std::string, std::string>> m_copies;  // original path, copy
};

// kelvor-cli with its data files, in the directory for children that run as another user.
inline const std::string& CliForAnyUser() {
  return AnyUserDir::Get().Cli();
}

// A sanitizer's options (ASAN_OPTIONS=..., LSAN_OPTIONS=...) with the file named by each
// suppressions= replaced by its copy that any user may read: the sanitizer's start-up fails when
// it cannot read that file. Options are separated by ':', ',', blanks or line ends.
inline std::string WithSuppressionsForAnyUser(const std::string& entry) {
  constexpr std::string_view kKey = "suppressions=", kSeparators = ":, \t\n";
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos || !entry.substr(0, equals).ends_with("SAN_OPTIONS"))
    return entry;
  std::string result = entry.substr(0, equals + 1);
  const std::string options = entry.substr(equals + 1);
  for (std::size_t start = 0; start <= options.size();) {
    const std::size_t end = std::min(options.find_first_of(kSeparators, start), options.size());
    const std::string option = options.substr(start, end - start);
    std::error_code ec;
    if (option.starts_with(kKey) && fs::is_regular_file(option.substr(kKey.size()), ec))
      result += std::string(kKey) + AnyUserDir::Get().ReadableByAnyUser(option.substr(kKey.size()));
    else
      result += option;
    if (end < options.size()) result += options[end];
    start = end + 1;
  }
  return result;
}

// Starts kelvor-cli with args; the child closes every other descriptor of the test.
inline pid_t StartCli(const std::vector<std::string>& args, const ChildOptions& options = {}) {
  const bool dropRoot = options.as_user && ::geteuid() == 0;
  // Under ctest, only the tests that hold the lock on children of another user may start one
  // (tests/cli/CMakeLists.txt names them).
  if (const char* locked = std::getenv("KELVOR_TEST_OTHER_USER_LOCK");
      dropRoot && locked != nullptr && std::string_view(locked) != "1")
    throw std::logic_error(
        "this test runs kelvor-cli as another user: name it after OTHER_USER in "
        "tests/cli/CMakeLists.txt, so that it holds the resource lock of such tests");
  const std::string& program = dropRoot ? CliForAnyUser() : kCliPath;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const uid_t uid = !dropRoot ? ::getuid() : options.extra_tasks >= 0 ? UnusedUid() : NobodyUid();
  rlim_t limit = RLIM_INFINITY;
  if (options.extra_tasks >= 0) limit = static_cast<rlim_t>(TasksOf(uid) + options.extra_tasks);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    environment.push_back(dropRoot ? WithSuppressionsForAnyUser(*entry) : std::string(*entry));
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer starts a thread of its own at exit, which a child at its task limit cannot.
  if (limit != RLIM_INFINITY) {
    auto asan = std::find_if(environment.begin(), environment.end(),
                             [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); });
    if (asan == environment.end()) asan = environment.insert(asan, "ASAN_OPTIONS=");
    *asan += (asan->ends_with('=') ? "" : ":") + std::string("detect_leaks=0");
  }
#endif
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(null);
    return pid;
  }
  // The child: only async-signal-safe calls until exec.
  const int fds[3] = {options.in >= 0 ? options.in : null, options.out >= 0 ? options.out : null,
                      options.err >= 0 ? options.err : null};
  int copies[3];
  for (int i = 0; i < 3; ++i) copies[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 10);
  for (int i = 0; i < 3; ++i) ::dup2(copies[i], i);
  ::close_range(3, ~0U, 0);
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0)) ::_exit(126);
  if (limit != RLIM_INFINITY) {
    const rlimit value{limit, limit};
    if (::setrlimit(RLIMIT_NPROC, &value) != 0) ::_exit(126);
  }
  if (dropRoot && ::setuid(uid) != 0) ::_exit(126);
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

// Runs kelvor-cli as StartCli does, stdin from the text given, and collects its output.
inline RunResult RunCliWith(const std::vector<std::string>& args, ChildOptions options,
                            const std::string& input = "") {
  TempDir io;
  const std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  WriteFile(inPath, input);
  const int in = options.in >= 0 ? -1 : ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  const int out =
      options.out >= 0 ? -1 : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (in >= 0) options.in = in;
  if (out >= 0) options.out = out;
  options.err = err;
  RunResult result;
  result.status = WaitCli(StartCli(args, options));
  for (const int fd : {in, out, err})
    if (fd >= 0) ::close(fd);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// Whether process pid catches the signal (has a handler for it).
inline bool Catches(pid_t pid, int signal) {
  std::istringstream status(ReadProcFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigCgt:"))
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// The arguments joined by blanks, to name a case in a table of command lines.
inline std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& arg : args) line += (line.empty() ? "" : " ") + arg;
  return line;
}

// Lines of text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// TMPDIR set for the children started in its scope (GMT's and the outputs' temporary files go
// there), then put back.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& path) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (m_old)
      ::setenv("TMPDIR", m_old->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> m_old;
};

}  // namespace kelvor::cli::test
