// The libraries kelvor-cli loads when a command needs them (GMT, Cairo, GDAL, netCDF) rather than
// links, so that every other command starts without them: a library opened by its soname, and
// its functions found by name.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace kelvor::cli {

// The library of that soname with every symbol bound at once and kept to itself; nullptr with
// the loader's reason in reason when it cannot be loaded.
inline void* OpenLibrary(const char* soname, std::string& reason) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    reason = why ? why : "unknown reason";
  }
  return handle;
}

// The function `name` of the library at handle, into function; false when the library has none.
template <class Function>
bool FindFunction(void* handle, Function& function, const char* name) {
  void* symbol = ::dlsym(handle, name);
  // A function pointer cannot be converted from void* in standard C++; the bytes can.
  if (symbol != nullptr) std::memcpy(&function, &symbol, sizeof function);
  return symbol != nullptr;
}

}  // namespace kelvor::cli
