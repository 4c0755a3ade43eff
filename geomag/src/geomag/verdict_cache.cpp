#include "geomag/verdict_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>

namespace kelvor::geomag {

namespace {

constexpr std::string_view kHeader = "kelvor verified-files 1\n";
constexpr std::string_view kFileName = "verified-files";
// Larger than kMaxEntries lines can be: a longer file is not Kelvor's.
constexpr std::size_t kMaxCacheBytes = 16 * 1024;

template <class T>
bool ReadNumber(std::string_view& text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (text.empty() || (text.front() != ' ' && text.front() != '\n')) return false;
  text.remove_prefix(1);
  return true;
}

bool IsHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The whole cache file, or empty when it is not one to trust: not a regular file of this user's
// that only they may write, or too long.
std::string ReadOwnFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
      (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
      static_cast<std::size_t>(status.st_size) <= kMaxCacheBytes) {
    // Read to its end in blocks, up to one byte beyond the limit (a file that grew since fstat).
    text.reserve(static_cast<std::size_t>(status.st_size) + 1);
    char block[4096];
    while (text.size() <= kMaxCacheBytes) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(block, static_cast<std::size_t>(n));
    }
    if (text.size() > kMaxCacheBytes) text.clear();
  }
  ::close(fd);
  return text;
}

// Creates directory path (mode 0700) unless it exists; false when it neither exists nor can be
// made.
bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  return false;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string VerdictCache::DefaultPath() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/')
    return std::string(xdg) + "/kelvor/" + std::string(kFileName);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::string(home) + "/.cache/kelvor/" + std::string(kFileName);
  return {};
}

void VerdictCache::Load() {
  if (m_loaded) return;
  m_loaded = true;
  if (m_path.empty()) return;
  const std::string text = ReadOwnFile(m_path);
  std::string_view rest = text;
  if (!rest.starts_with(kHeader)) return;
  rest.remove_prefix(kHeader.size());
  m_entries.reserve(kMaxEntries);
  // A line that does not read is dropped with everything after it.
  while (!rest.empty() && m_entries.size() < kMaxEntries) {
    Entry entry;
    if (rest.size() < 65 || rest[64] != ' ' || !IsHexDigest(rest.substr(0, 64))) break;
    std::copy_n(rest.data(), entry.digest.size(), entry.digest.begin());
    rest.remove_prefix(65);
    FileIdentity& f = entry.file;
    if (!ReadNumber(rest, f.device) || !ReadNumber(rest, f.inode) || !ReadNumber(rest, f.size) ||
        !ReadNumber(rest, f.modified_ns) || !ReadNumber(rest, f.changed_ns))
      break;
    m_entries.push_back(std::move(entry));
  }
}

bool VerdictCache::Knows(const FileIdentity& file, std::string_view shippedHex) {
  Load();
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const Entry& e) { return e.file == file && e.Digest() == shippedHex; });
}

bool VerdictCache::Remember(const FileIdentity& file, std::string_view shippedHex) {
  if (m_path.empty() || !IsHexDigest(shippedHex)) return false;
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::int64_t lastChange = std::max(file.modified_ns, file.changed_ns);
  if (now - lastChange < m_settleSeconds * 1'000'000'000) return false;
  Load();
  if (Knows(file, shippedHex)) return true;
  // The same file in an earlier state is forgotten; the oldest entries make room.
  std::erase_if(m_entries, [&](const Entry& e) {
    return e.file.device == file.device && e.file.inode == file.inode;
  });
  if (m_entries.size() >= kMaxEntries)
    m_entries.erase(m_entries.begin(),
                    m_entries.begin() + static_cast<long>(m_entries.size() - kMaxEntries + 1));
  Entry entry{{}, file};
  std::copy_n(shippedHex.data(), entry.digest.size(), entry.digest.begin());
  m_entries.push_back(entry);

  std::string text(kHeader);
  for (const Entry& e : m_entries) {
    const FileIdentity& f = e.file;
    text += std::string(e.Digest()) + ' ' + std::to_string(f.device) + ' ' +
            std::to_string(f.inode) + ' ' + std::to_string(f.size) + ' ' +
            std::to_string(f.modified_ns) + ' ' + std::to_string(f.changed_ns) + '\n';
  }
  // The directory and its parent (the user's cache directory) are made when missing; the file is
  // written beside its final name and renamed over it, so a reader sees the old or the new whole.
  const std::string dir = m_path.substr(0, m_path.rfind('/'));
  const std::string base = dir.substr(0, dir.rfind('/'));
  if (base.empty() || !MakeDirectory(base) || !MakeDirectory(dir)) return false;
  std::string temporary = m_path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kelvor::geomag
