#include "core/plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kelvor::cli {

namespace {

// This program's own file, as the kernel names it (the target of every link).
std::string OwnPath(std::string& error) {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    error = std::string("cannot find this program's own directory (/proc/self/exe): ") +
            (length < 0 ? std::strerror(errno) : "the path is too long");
    return "";
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string PluginDirectory(std::string& error) {
#if KELVOR_PLUGIN_DIR_FROM_ENVIRONMENT
  // Tests point the build's programs at other modules, or at none.
  if (const char* directory = std::getenv("KELVOR_PLUGIN_DIR");
      directory != nullptr && *directory != '\0')
    return directory;
#endif
  const std::string own = OwnPath(error);
  if (own.empty()) return "";
  // The program's path has no links left, so that ".." is its directory's parent and the path
  // can be written without it (/usr/lib/x86_64-linux-gnu/kelvor/plugins).
  return (std::filesystem::path(own).parent_path() / KELVOR_PLUGIN_RELATIVE_DIR)
      .lexically_normal()
      .string();
}

const void* LoadPluginTable(const char* file, const char* entry, const char* names,
                            std::size_t size, std::string& error, void** handle) {
  const std::string directory = PluginDirectory(error);
  if (directory.empty()) return nullptr;
  // Always a path with a slash: the loader then opens that file and searches nowhere else.
  const std::string path = directory + (directory.back() == '/' ? "" : "/") + file;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = errno == ENOENT ? "the plugin " + path + " is not installed"
                            : "cannot read the plugin " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    error = "cannot load the plugin " + path + ": " + (why ? why : "unknown reason");
    return nullptr;
  }
  using Entry = const PluginTable* (*)();
  Entry function = nullptr;
  const PluginTable* table = FindFunction(module, function, entry) ? function() : nullptr;
  if (table == nullptr) {
    error = "the plugin " + path + " is not one of Kelvor's (it has no " + entry + ")";
  } else if (table->interface != kPluginInterface) {
    error = "the plugin " + path + " was built for another version of Kelvor (plugin interface " +
            std::to_string(table->interface) + ", this program's " +
            std::to_string(kPluginInterface) + ")";
  } else if (table->size != size || table->names == nullptr ||
             std::strcmp(table->names, names) != 0) {
    error = "the plugin " + path +
            " was built for another version of Kelvor (its functions are not this program's)";
  } else {
    if (handle != nullptr) *handle = module;
    return table->functions;
  }
  // The module stays loaded all the same: unloading GDAL or GMT again runs their exit handlers
  // while they may still be registered with the C library.
  return nullptr;
}

bool FindFunction(void* handle, void*& symbol, const char* name) {
  symbol = ::dlsym(handle, name);
  return symbol != nullptr;
}

}  // namespace kelvor::cli
