// The plugin modules through which kelvor-cli reaches GDAL, netCDF, GMT and Cairo. Each module
// links its library as any program does (so that the package system sees what it needs) and
// hands over the functions kelvor-cli calls as one table of function pointers, filled by the
// compiler with the library's own functions. kelvor-cli opens a module only when a command needs
// it, so that every other command starts without the library, and runs without the module.
//
// A module's entry point, extern "C" const PluginTable* <entry>(), returns the table with the
// interface version it was built for and the names of its functions; the loader takes the table
// only when both are its own, so that a module of another build is refused with a message
// instead of calling a function through a pointer of another type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvor::cli {

// The version of PluginTable and of the way modules are named and found. A module built for
// another version is refused.
inline constexpr std::uint32_t kPluginInterface = 1;

// What a module's entry point returns. Plain C data: the module and kelvor-cli may each have
// their own C++ runtime.
struct PluginTable {
  std::uint32_t interface;  // kPluginInterface of the module's build
  std::uint32_t size;       // bytes of *functions
  const char* names;        // the functions' names in the table's order, each followed by a space
  const void* functions;    // the table of function pointers
};

// The directory kelvor-cli's modules are in: the build's plugin directory, relative to the
// program's own (from /proc/self/exe, so that an unpacked tree finds its own modules). Builds
// outside the package layout (the build tree, the tests) take KELVOR_PLUGIN_DIR instead when it
// is set; the package's programs never read the environment or the current directory for code.
// Empty, with the reason in error, when the program's own directory cannot be read.
std::string PluginDirectory(std::string& error);

// The module `file` (kelvor-gdal.so) in PluginDirectory(), opened with every symbol bound at once
// and kept to itself, and the table its function `entry` returns, which must list `names` in
// `size` bytes; nullptr with the reason in error ("the plugin /usr/lib/.../kelvor-gdal.so is not
// installed", the loader's message, a module of another build). The module stays loaded.
// handle, when not nullptr, receives the module's handle for dlsym.
const void* LoadPluginTable(const char* file, const char* entry, const char* names,
                            std::size_t size, std::string& error, void** handle = nullptr);

// LoadPluginTable for the table type Table: a copy of the module's table, or false.
template <class Table>
bool LoadPlugin(const char* file, const char* entry, const char* names, Table& table,
                std::string& error, void** handle = nullptr) {
  const void* functions = LoadPluginTable(file, entry, names, sizeof(Table), error, handle);
  if (functions != nullptr) std::memcpy(&table, functions, sizeof(Table));
  return functions != nullptr;
}

// The function `name` of the library at handle (or of the libraries it loaded), into function;
// false when there is none.
bool FindFunction(void* handle, void*& symbol, const char* name);
template <class Function>
bool FindFunction(void* handle, Function& function, const char* name) {
  void* symbol = nullptr;
  // A function pointer cannot be converted from void* in standard C++; the bytes can.
  if (FindFunction(handle, symbol, name)) std::memcpy(&function, &symbol, sizeof function);
  return symbol != nullptr;
}

}  // namespace kelvor::cli

// For a table listed by an X macro of the functions' own names, as `X(cairo_create) X(...)`:
// the table's initialiser (each function's address) and its names.
#define KELVOR_PLUGIN_ADDRESS(name) &::name,
#define KELVOR_PLUGIN_NAME(name) #name " "

// Defines a module's entry point `entry`, returning the table of type Table made of `addresses`
// (the initialiser of its function pointers in order) and named by `names`. Used once in each
// module, at namespace scope, where Table is visible.
#define KELVOR_PLUGIN_ENTRY(entry, Table, addresses, names)                                     \
  extern "C" __attribute__((visibility("default"))) const ::kelvor::cli::PluginTable* entry() { \
    static const Table functions = {addresses};                                                 \
    static const ::kelvor::cli::PluginTable table = {::kelvor::cli::kPluginInterface,           \
                                                     sizeof(Table), names, &functions};         \
    return &table;                                                                              \
  }
