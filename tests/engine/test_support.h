// Helpers shared by the engine tests: where the build's data files are, a temporary data
// directory for small fixture files, and the bytes of a synthetic geoid grid file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wmm_calculator.h"

namespace kelvor::test {

// Directory of the test executable with its trailing '/'. The build places WMM.COF and
// EGM9615.BIN there (bin/), so this is where the real data is read from.
inline std::string BuildDataDirectory() {
  return GetModuleDirectory();
}

// A fresh directory under the system's temporary directory, removed with all its contents when
// the object goes away. Hand path() to CWMMCalculator(std::string) to read fixtures from it.
class TempDataDir {
 public:
  TempDataDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvor-engine-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary directory");
    m_path = pattern + '/';
  }
  ~TempDataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;

  // The directory, with its trailing '/'.
  const std::string& path() const { return m_path; }
  std::string FilePath(std::string_view name) const { return m_path + std::string(name); }

  // Writes bytes to <path>name exactly as given (no line-end translation); returns the file's path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string file = FilePath(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file);
    return file;
  }

  // Makes <path>name a symbolic link to the build's data file of that name (e.g. "EGM9615.BIN"),
  // so a fixture directory gets the real 4 MB grid without a copy; returns the link's path.
  std::string LinkBuildFile(std::string_view name) const {
    const std::string file = FilePath(name);
    std::filesystem::create_symlink(BuildDataDirectory() + std::string(name), file);
    return file;
  }

 private:
  std::string m_path;
};

// Geoid grid layout of EGM9615.BIN: 721 rows from 90 N to 90 S, 1441 columns from 0 to 360 E.
inline constexpr int kGeoidRows = 721;
inline constexpr int kGeoidColumns = 1441;

// The bytes of a grid file whose post (row, column) holds value(row, column), as little-endian
// float32 in row order, cut or zero-padded to `bytes` (the full grid is kGeoidFileBytes).
template <class ValueOf>
std::string GeoidFileBytes(ValueOf value, std::size_t bytes = kGeoidFileBytes) {
  static_assert(std::endian::native == std::endian::little, "grid files are little-endian");
  std::vector<float> posts;
  posts.reserve(static_cast<std::size_t>(kGeoidRows) * kGeoidColumns);
  for (int row = 0; row < kGeoidRows; ++row)
    for (int column = 0; column < kGeoidColumns; ++column)
      posts.push_back(static_cast<float>(value(row, column)));
  std::string out(bytes, '\0');
  std::memcpy(out.data(), posts.data(), std::min(bytes, posts.size() * sizeof(float)));
  return out;
}

}  // namespace kelvor::test
