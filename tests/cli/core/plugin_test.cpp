// The plugin loader: a module whose table is this program's is taken and its functions called;
// one of another interface, with other functions, or without the entry point, and a missing
// file, are refused with a message that names the file. The fixture modules are built from
// plugin_fixture.cpp into KELVOR_TEST_PLUGIN_FIXTURES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/plugin.h"

namespace {

using kelvor::cli::LoadPlugin;

#define FIXTURE_FUNCTIONS(X) X(strlen) X(atoi)
struct Table {
#define FIXTURE_MEMBER(name) decltype(&::name) name = nullptr;
  FIXTURE_FUNCTIONS(FIXTURE_MEMBER)
#undef FIXTURE_MEMBER
};

// KELVOR_PLUGIN_DIR, which builds outside the package layout read, for the life of one test.
class PluginDir {
 public:
  explicit PluginDir(const std::string& directory) {
    ::setenv("KELVOR_PLUGIN_DIR", directory.c_str(), 1);
  }
  ~PluginDir() { ::unsetenv("KELVOR_PLUGIN_DIR"); }
};

TEST(KelvorCliPlugin, takes_a_table_of_this_build_and_calls_through_it) {
  PluginDir dir(KELVOR_TEST_PLUGIN_FIXTURES);
  Table table;
  std::string error;
  void* handle = nullptr;
  ASSERT_TRUE(LoadPlugin("fixture-good.so", "kelvor_fixture_plugin",
                         FIXTURE_FUNCTIONS(KELVOR_PLUGIN_NAME), table, error, &handle))
      << error;
  ASSERT_NE(table.strlen, nullptr);
  ASSERT_NE(table.atoi, nullptr);
  EXPECT_EQ(table.strlen("declination"), 11u);
  EXPECT_EQ(table.atoi("-42"), -42);
  // The handle reaches the libraries the module loaded.
  void* symbol = nullptr;
  EXPECT_TRUE(kelvor::cli::FindFunction(handle, symbol, "strlen"));
}

TEST(KelvorCliPlugin, refuses_modules_of_another_build_and_names_the_file) {
  const std::string fixtures = KELVOR_TEST_PLUGIN_FIXTURES;
  struct Case {
    const char* file;
    std::string error;
  };
  const Case cases[] = {
      {"fixture-missing.so", "the plugin " + fixtures + "/fixture-missing.so is not installed"},
      {"fixture-interface.so", "was built for another version of Kelvor (plugin interface "},
      {"fixture-functions.so", "was built for another version of Kelvor (its functions"},
      {"fixture-no-entry.so", "is not one of Kelvor's (it has no kelvor_fixture_plugin)"},
  };
  PluginDir dir(fixtures);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Table table;
    std::string error;
    EXPECT_FALSE(LoadPlugin(c.file, "kelvor_fixture_plugin", FIXTURE_FUNCTIONS(KELVOR_PLUGIN_NAME),
                            table, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_NE(error.find(fixtures + "/" + c.file), std::string::npos) << error;
    EXPECT_EQ(table.strlen, nullptr) << "a refused table is not copied";
  }
}

TEST(KelvorCliPlugin, a_file_that_is_no_shared_object_gives_the_loader_s_reason) {
  PluginDir dir(KELVOR_CLI_SOURCE_DIR);
  Table table;
  std::string error;
  EXPECT_FALSE(LoadPlugin("layers.txt", "kelvor_fixture_plugin",
                          FIXTURE_FUNCTIONS(KELVOR_PLUGIN_NAME), table, error));
  EXPECT_NE(error.find("cannot load the plugin " KELVOR_CLI_SOURCE_DIR "/layers.txt: "),
            std::string::npos)
      << error;
}

TEST(KelvorCliPlugin, without_the_variable_looks_beside_the_program) {
  ::unsetenv("KELVOR_PLUGIN_DIR");
  std::string error;
  const std::string directory = kelvor::cli::PluginDirectory(error);
  EXPECT_TRUE(error.empty()) << error;
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.front(), '/') << "never relative to the working directory: " << directory;
  EXPECT_TRUE(std::filesystem::equivalent(directory, KELVOR_TEST_PLUGIN_BUILD_DIR)) << directory;
}

}  // namespace
