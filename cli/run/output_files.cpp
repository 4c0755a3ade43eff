#include "run/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "run/signals.h"

namespace kelvor::cli {
namespace fs = std::filesystem;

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
      const std::string directory = OutputDirectoryOf(target);
      std::string name = directory + "." + fs::path(target).filename().string() + ".XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0) {
        const int problem = errno;
        error = problem == EACCES || problem == EPERM
                    ? "cannot write " + path + ": permission denied on directory " +
                          (target == path ? OutputDirectoryOf(path) : directory)
                    : WriteProblem(path, problem);
        return false;
      }
      GiveModeOf(fd, exists ? &old : nullptr);
      m_temporary = name;
      m_slot = RegisterTemporaryFile(m_temporary);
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
    if (StopSignals::Flag().load() != 0) {
      error = "interrupted; " + m_path + " was not written";
      Discard();
      return false;
    }
    if (std::rename(m_temporary.c_str(), m_plan.target.c_str()) != 0) {
      const int problem = errno;
      error = problem == EACCES || problem == EPERM
                  ? "cannot write " + m_path + ": permission denied on directory " +
                        OutputDirectoryOf(m_plan.target)
                  : WriteProblem(m_path, problem);
      Discard();
      return false;
    }
    UnregisterTemporaryFile(m_slot);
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
    UnregisterTemporaryFile(m_slot);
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
  const std::string base = OutputDirectoryOf(target) + "." + fs::path(target).filename().string() +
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

}  // namespace kelvor::cli
