// The digests a user's Kelvor has already checked: for each installed data file found to be the
// shipped one, the file's identity (device, inode, size, mtime, ctime) and the shipped digest it
// matched, kept in a small per-user cache file so that the next process need not hash 4 MB again.
//
// The cache only ever saves time. An entry is taken only for a file whose identity is exactly the
// one recorded, which any write, truncation, replacement or touch changes (ctime cannot be set
// by a user); a file changed less than kSettleSeconds before it was checked is not recorded, so
// that a later write within the same tick of the file system's clock cannot go unseen. A cache
// file that is missing, unreadable, not the user's own, writable by others, malformed or too
// long is ignored; one that cannot be written is not written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wmm_calculator.h"

namespace kelvor::geomag {

class VerdictCache {
 public:
  // Seconds that must have passed since a file's last change before its verdict is recorded.
  static constexpr std::int64_t kSettleSeconds = 2;
  // Entries kept; the oldest go first.
  static constexpr std::size_t kMaxEntries = 64;

  // The cache of this user: $XDG_CACHE_HOME/kelvor/verified-files when XDG_CACHE_HOME is an
  // absolute path, otherwise $HOME/.cache/kelvor/verified-files; empty (no cache) without either.
  static std::string DefaultPath();

  // A cache kept in the file at path (nothing is read yet); an empty path is a cache that knows
  // nothing and records nothing. settleSeconds replaces kSettleSeconds (for tests).
  explicit VerdictCache(std::string path, std::int64_t settleSeconds = kSettleSeconds)
      : m_path(std::move(path)), m_settleSeconds(settleSeconds) {}

  // Whether the file of this identity was found to have the digest shippedHex.
  bool Knows(const FileIdentity& file, std::string_view shippedHex);
  // Records that it was (unless the file changed too recently to be sure, see kSettleSeconds),
  // replacing the cache file in one rename; false when nothing was recorded.
  bool Remember(const FileIdentity& file, std::string_view shippedHex);

  const std::string& Path() const { return m_path; }

 private:
  // The digest in hexadecimal, in place: a cache of many entries is read without an allocation
  // for each.
  struct Entry {
    std::array<char, 64> digest;
    FileIdentity file;

    std::string_view Digest() const { return {digest.data(), digest.size()}; }
  };
  void Load();

  std::string m_path;
  std::int64_t m_settleSeconds;
  bool m_loaded = false;
  std::vector<Entry> m_entries;
};

}  // namespace kelvor::geomag
