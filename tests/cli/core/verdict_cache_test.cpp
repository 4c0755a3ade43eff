// The cache of digests already checked: an entry is taken only for the very file it was made for,
// a file changed too recently is not recorded, a cache file that is not the user's own is not
// read, and the geoid grid's opening trusts an entry for its file and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/point.h"
#include "geomag/verdict_cache.h"

namespace kelvor::cli {
namespace {

using geomag::VerdictCache;
using test::TempDir;
using test::WriteFile;

constexpr const char* kDigestA = "423bdda86a6af2060b6908ca5164865cccadea593cde1944972d5cef9663f5ca";
constexpr const char* kDigestB = "0000000000000000000000000000000000000000000000000000000000000000";

FileIdentity IdentityOf(const std::string& path) {
  struct stat s {};
  EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
  constexpr std::int64_t kNs = 1'000'000'000;
  return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
          static_cast<std::uint64_t>(s.st_size), s.st_mtim.tv_sec * kNs + s.st_mtim.tv_nsec,
          s.st_ctim.tv_sec * kNs + s.st_ctim.tv_nsec};
}

// An identity whose file last changed long ago, as an installed file's has.
FileIdentity Settled(std::uint64_t inode) {
  return {2049, inode, 4155844, 1'600'000'000'000'000'000, 1'600'000'000'000'000'001};
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// Any field of the identity or the digest that differs makes the entry another file's; what a
// process records, the next one finds.
TEST(VerdictCache, knows_exactly_the_file_and_digest_it_recorded) {
  TempDir dir;
  const std::string path = dir / "verified-files";
  const FileIdentity file = Settled(77);
  EXPECT_FALSE(VerdictCache(path).Knows(file, kDigestA));
  ASSERT_TRUE(VerdictCache(path).Remember(file, kDigestA));
  VerdictCache cache(path);
  EXPECT_TRUE(cache.Knows(file, kDigestA));
  EXPECT_FALSE(cache.Knows(file, kDigestB));
  struct Case {
    const char* name;
    std::uint64_t FileIdentity::*u;
    std::int64_t FileIdentity::*i;
  };
  const Case kCases[] = {{"device", &FileIdentity::device, nullptr},
                         {"inode", &FileIdentity::inode, nullptr},
                         {"size", &FileIdentity::size, nullptr},
                         {"mtime", nullptr, &FileIdentity::modified_ns},
                         {"ctime", nullptr, &FileIdentity::changed_ns}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FileIdentity other = file;
    c.u ? ++(other.*c.u) : ++(other.*c.i);
    EXPECT_FALSE(cache.Knows(other, kDigestA));
  }
  // A later state of the same file replaces the earlier one.
  FileIdentity later = file;
  later.changed_ns += 1'000'000'000;
  ASSERT_TRUE(VerdictCache(path).Remember(later, kDigestA));
  VerdictCache reread(path);
  EXPECT_TRUE(reread.Knows(later, kDigestA));
  EXPECT_FALSE(reread.Knows(file, kDigestA));
  // Written whole by a rename: the file alone is left, readable and writable by its owner only.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"verified-files"});
  struct stat s {};
  ASSERT_EQ(::stat(path.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
}

// A file that changed within the last kSettleSeconds is not recorded: a write later in the same
// tick of the file system's clock would leave its times as they were.
TEST(VerdictCache, does_not_record_a_file_that_has_just_changed) {
  TempDir dir;
  WriteFile(dir / "grid", "heights");
  const FileIdentity fresh = IdentityOf(dir / "grid");
  const std::string path = dir / "cache/verified-files";
  EXPECT_FALSE(VerdictCache(path).Remember(fresh, kDigestA));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(VerdictCache(path, 0).Remember(fresh, kDigestA));
  EXPECT_TRUE(VerdictCache(path).Knows(fresh, kDigestA));
}

// Only the oldest entries are forgotten when the cache is full.
TEST(VerdictCache, keeps_the_latest_entries) {
  TempDir dir;
  const std::string path = dir / "verified-files";
  const std::uint64_t count = VerdictCache::kMaxEntries + 6;
  for (std::uint64_t inode = 1; inode <= count; ++inode)
    ASSERT_TRUE(VerdictCache(path).Remember(Settled(inode), kDigestA));
  VerdictCache cache(path);
  for (std::uint64_t inode = 1; inode <= count; ++inode)
    EXPECT_EQ(cache.Knows(Settled(inode), kDigestA), inode > 6) << inode;
}

// A cache file that others may write, a link, a file that is not the cache's format or too long,
// a directory: nothing is taken from it. A place where no cache can be written only costs time.
TEST(VerdictCache, takes_nothing_from_a_cache_file_it_cannot_trust) {
  TempDir dir;
  const std::string good = dir / "good";
  ASSERT_TRUE(VerdictCache(good).Remember(Settled(5), kDigestA));
  const std::string text = test::ReadFile(good);
  const std::string path = dir / "verified-files";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case kCases[] = {
      {"writable by the group", [&] { WriteFile(path, text), ::chmod(path.c_str(), 0620); }},
      {"writable by anyone", [&] { WriteFile(path, text), ::chmod(path.c_str(), 0606); }},
      {"a symbolic link to a good cache", [&] { std::filesystem::create_symlink(good, path); }},
      {"another format", [&] { WriteFile(path, "kelvor verified-files 2\n" + text.substr(24)); }},
      {"an entry cut short", [&] { WriteFile(path, text.substr(0, text.size() - 4)); }},
      {"a digest in capitals",
       [&] {
         std::string upper = text;
         for (std::size_t i = 24; i < 24 + 64; ++i)
           upper[i] = static_cast<char>(std::toupper(upper[i]));
         WriteFile(path, upper);
       }},
      {"too long", [&] { WriteFile(path, text + std::string(20000, '\n')); }},
      {"a directory", [&] { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    c.make();
    EXPECT_FALSE(VerdictCache(path).Knows(Settled(5), kDigestA));
  }
  std::filesystem::remove(path);
  WriteFile(path, text);
  ::chmod(path.c_str(), 0644);  // others may read it, not write it
  EXPECT_TRUE(VerdictCache(path).Knows(Settled(5), kDigestA));

  // Below a regular file no directory can be made.
  WriteFile(dir / "file", "");
  const std::string nowhere = dir / "file" + "/kelvor/verified-files";
  EXPECT_FALSE(VerdictCache(nowhere).Remember(Settled(5), kDigestA));
  EXPECT_FALSE(VerdictCache(nowhere).Knows(Settled(5), kDigestA));
  EXPECT_FALSE(VerdictCache("").Remember(Settled(5), kDigestA));
}

TEST(VerdictCache, lives_in_the_users_cache_directory) {
  const ScopedEnv home("HOME", "/home/someone");
  {
    const ScopedEnv xdg("XDG_CACHE_HOME", "/var/cache/someone");
    EXPECT_EQ(VerdictCache::DefaultPath(), "/var/cache/someone/kelvor/verified-files");
  }
  {
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules say.
    const ScopedEnv xdg("XDG_CACHE_HOME", "cache");
    EXPECT_EQ(VerdictCache::DefaultPath(), "/home/someone/.cache/kelvor/verified-files");
  }
}

// The grid's opening hashes a grid unless the cache names its very file: an entry made for a
// grid that differs from the shipped one (as a changed file would be, were its entry trusted)
// lets it through, and once the file is replaced it is refused again. A grid copied a moment ago
// is checked but not recorded.
TEST(VerdictCache, the_geoid_grid_is_trusted_only_for_the_file_that_was_checked) {
  TempDir dir;
  const ScopedEnv xdg("XDG_CACHE_HOME", dir / "cache");
  const std::string data = dir / "data";
  std::filesystem::create_directory(data);
  const std::string grid = data + "/EGM9615.BIN";
  const std::string good = test::ReadFile(GetModuleDirectory() + "EGM9615.BIN");
  ASSERT_EQ(good.size(), kGeoidFileBytes);
  std::string nudged = good;
  float height = 0;
  std::memcpy(&height, nudged.data() + 4 * 500000, 4);
  height += 0.01f;
  std::memcpy(nudged.data() + 4 * 500000, &height, 4);

  const auto open = [&] {
    std::string error;
    auto calculator = OpenCalculator({data, ""}, Needs::kGeoid, error);
    EXPECT_EQ(calculator == nullptr, !error.empty());
    return error;
  };
  WriteFile(grid, good);
  EXPECT_EQ(open(), "");
  EXPECT_FALSE(std::filesystem::exists(VerdictCache::DefaultPath()));

  WriteFile(grid, nudged);
  EXPECT_NE(open().find(" differs from the one shipped with Kelvor"), std::string::npos);
  ASSERT_TRUE(VerdictCache(VerdictCache::DefaultPath(), 0)
                  .Remember(IdentityOf(grid), geomag::ShippedGeoidSha256()));
  EXPECT_EQ(open(), "");
  // The same bytes in a new file.
  WriteFile(dir / "copy", nudged);
  std::filesystem::rename(dir / "copy", grid);
  EXPECT_NE(open().find(" differs from the one shipped with Kelvor"), std::string::npos);
  // Cut off in place: the size check comes first.
  ASSERT_TRUE(VerdictCache(VerdictCache::DefaultPath(), 0)
                  .Remember(IdentityOf(grid), geomag::ShippedGeoidSha256()));
  std::filesystem::resize_file(grid, 4);
  EXPECT_EQ(open(), "the geoid grid " + grid + " is cut off: it has 4 bytes instead of 4155844");
}

}  // namespace
}  // namespace kelvor::cli
