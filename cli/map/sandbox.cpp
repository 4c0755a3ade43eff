#include "map/sandbox.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "run/signals.h"

namespace kelvor::cli {
namespace {

namespace fs = std::filesystem;

// The parent of every process, read from /proc/<pid>/stat.
std::map<pid_t, std::vector<pid_t>> ChildrenOfProcesses() {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the last.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) children[parent].push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// The processes descended from this one (GMT's psconvert runs Ghostscript through a shell).
std::vector<pid_t> Descendants() {
  auto children = ChildrenOfProcesses();
  std::vector<pid_t> found;
  std::vector<pid_t> queue = {::getpid()};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    for (const pid_t child : children[pid]) {
      found.push_back(child);
      queue.push_back(child);
    }
  }
  return found;
}

}  // namespace

PrivateDirectory::PrivateDirectory() {
  std::error_code ec;
  std::string base = fs::temp_directory_path(ec).string();
  const bool plain = !ec && !base.empty() && std::all_of(base.begin(), base.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
           c == '-';
  });
  if (!plain) base = "/tmp";
  std::string pattern = base + "/kelvor-map-XXXXXX";
  // Absolute, since GMT's conversion runs with the directory as its working directory.
  if (::mkdtemp(pattern.data()) != nullptr) m_path = fs::absolute(pattern, ec).string();
  if (ec && !m_path.empty()) {
    fs::remove(pattern, ec);
    m_path.clear();
  }
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ec;
  if (!m_path.empty()) fs::remove_all(m_path, ec);
}

ChildProcessStopper::ChildProcessStopper() {
  try {
    const StopSignalsBlocked blocked;  // the signals stay with the thread that waits for GMT
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without the thread a stop signal still ends the map, after the running program.
  }
}

ChildProcessStopper::~ChildProcessStopper() {
  m_done = true;
  if (m_thread.joinable()) m_thread.join();
}

void ChildProcessStopper::Run() {
  while (!m_done.load()) {
    StopSignals::Reclaim();
    if (StopSignals::Signal() != 0)
      for (const pid_t pid : Descendants()) ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace kelvor::cli
