// Process-wide state changed for the lifetime of an object and then restored: what GMT and the
// programs it starts read from the process rather than from their arguments.
#pragma once

#include <optional>
#include <string>

namespace kelvor::cli {

// An environment variable set, then restored (or removed when it was not set).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// The working directory moved to directory, then moved back; left where it is when it cannot be
// reopened afterwards or directory cannot be entered.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& directory);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  int m_saved;
};

}  // namespace kelvor::cli
