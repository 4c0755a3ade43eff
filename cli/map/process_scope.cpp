/*
 * Each constructor records the process's current state before changing it and the destructor puts
 * that back, so overlapping objects must end in reverse order of creation.
 */
#include "map/process_scope.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvor::cli {

// Only the pointer to name is kept, so its characters must outlive the object.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
  if (const char* old = std::getenv(name)) m_old = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (m_old)
    ::setenv(m_name, m_old->c_str(), 1);
  else
    ::unsetenv(m_name);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& directory)
    : m_saved(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  if (m_saved >= 0 && ::chdir(directory.c_str()) != 0) {
    ::close(m_saved);
    m_saved = -1;
  }
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (m_saved < 0) return;
  [[maybe_unused]] const int restored = ::fchdir(m_saved);
  ::close(m_saved);
}

}  // namespace kelvor::cli
