// Helpers shared by the fuzz targets: a private temporary directory holding the data files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kelvor::fuzz {

// A directory made once per process, removed by nobody (the fuzzer's process ends with it).
inline const std::string& ScratchDirectory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/kelvor-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  return dir;
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace kelvor::fuzz
