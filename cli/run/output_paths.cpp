/*
 * Sorts an output path into one of three ways of writing it, and tells when two names reach one
 * file. Planning looks for a descriptor name first, then asks the file system what the path is,
 * and leaves in the plan either a descriptor or a target path. Identities are taken from that
 * plan, so an output is compared by what writing it would reach, not by its spelling. Nothing is
 * opened or created here: an answer holds for the file system as it was at the call.
 */
#include "run/output_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "run/fd_streams.h"

namespace kelvor::cli {
namespace fs = std::filesystem;

// The result ends in one slash, so a caller can append a file name directly: "/x" gives "/", not
// "//".
std::string OutputDirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return "./";
  std::string text = parent.string();
  if (text.back() != '/') text += '/';
  return text;
}

namespace {

// N of /dev/stdout (1), /dev/stderr (2), /dev/fd/N or /proc/self/fd/N; -1 for other paths.
int DescriptorNamed(const std::string& path) {
  std::error_code ec;
  // Normalizing works on the text alone and follows no link, so "/dev/../dev/stdout" matches while
  // the name is still recognizable.
  const std::string p = fs::absolute(path, ec).lexically_normal().string();
  if (ec) return -1;
  if (p == "/dev/stdout") return 1;
  if (p == "/dev/stderr") return 2;
  const std::string ownFds = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view prefix :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view(ownFds)}) {
    // At most nine digits may follow the prefix, so the sum below stays within a 32-bit int;
    // "/dev/fd/12" gives 1, then 1 * 10 + 2 = 12.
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
  // The limit of 40 steps ends a cycle of links.
  for (int i = 0; i < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++i) {
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) break;
    // A relative link counts from the directory that holds it: "../c" read from /a/b/link leads to
    // /a/b/../c.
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

// Without an inode to compare, the resolved path stands for the file, so "./x.csv" and "x.csv" are
// equal before either exists.
FileIdentity MissingFile(const std::string& path) {
  FileIdentity id;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  id.path = ec ? fs::absolute(path).lexically_normal().string() : resolved.string();
  return id;
}

}  // namespace

namespace {

// The descriptor a path names when it, or a symbolic link on the way to what it names, is one of
// the descriptor names (a link to /dev/stdout); -1 otherwise.
int DescriptorBehind(const std::string& path) {
  // The name is tested before each link is followed, because /dev/stdout is itself a link on Linux
  // and resolving it fully would lose the descriptor number.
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
    // O_RDONLY is zero on Linux, so the access mode is masked out and compared rather than tested
    // as a bit.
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
    // The kind stays kReplace from the reset above. A missing directory also gives ENOENT and
    // passes here; it fails when OutputFile::Open makes the temporary file.
    plan.target = path;  // a new file
    return true;
  }
  if (S_ISLNK(info.st_mode)) {
    // This overwrites info with what the link leads to, so the directory and device checks below
    // judge that and not the link.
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
  // Hard links to one file are equal here, whatever their paths.
  if (exists) return device == other.device && inode == other.inode;
  // Two empty identities are unequal, which keeps an output that cannot be planned from clashing
  // with another.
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
      // Equal identities share their kind, so testing the first is enough; two outputs to
      // /dev/null exist but are not regular, and pass.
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

}  // namespace kelvor::cli
