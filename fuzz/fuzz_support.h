// Helpers shared by the fuzz targets: a private temporary directory holding the data files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvor::fuzz {

// A directory made once per process and removed with what it holds when the process exits (the
// fuzzer ends a timed run through exit()). Its name lives in a plain array, which exit handlers
// may still read after the string below is destroyed.
inline const std::string& ScratchDirectory() {
  static char made[] = "/tmp/kelvor-fuzz-XXXXXX";
  static const std::string dir = [] {
    if (!::mkdtemp(made)) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return std::string(made) + "/";
  }();
  return dir;
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace kelvor::fuzz
