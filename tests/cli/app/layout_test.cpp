// The layers of kelvor-cli: each folder of cli/ includes only its own headers and those of the
// folders below it, and no header includes itself through others. The build refuses a back edge
// already (a layer's include path does not hold the folders above it); this test also names
// cycles among the headers of one folder, which the build does not see.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders from the bottom up: a file may include headers of its folder and the ones before.
const std::vector<std::string> kLayers = {"core",    "run",  "map",      "gis",
                                          "diagram", "base", "commands", "app"};

// Every file of cli/'s folders (as "core/point.h") with the project headers it includes.
std::map<std::string, std::vector<std::string>> Includes() {
  std::map<std::string, std::vector<std::string>> includes;
  const fs::path root = KELVOR_CLI_SOURCE_DIR;
  const std::regex include(R"(^\s*#\s*include\s+\"([a-z_]+/[a-z_]+\.h)\")");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (!entry.is_regular_file() || name.find('/') == std::string::npos) continue;
    std::ifstream file(entry.path());
    std::vector<std::string>& list = includes[name];
    for (std::string line; std::getline(file, line);)
      if (std::smatch m; std::regex_search(line, m, include)) list.push_back(m[1]);
  }
  return includes;
}

int LayerOf(const std::string& file) {
  const auto it = std::find(kLayers.begin(), kLayers.end(), file.substr(0, file.find('/')));
  return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

TEST(Layout, EveryFolderIncludesOnlyItselfAndTheFoldersBelow) {
  const auto includes = Includes();
  ASSERT_GT(includes.size(), 20u);
  for (const auto& [file, headers] : includes) {
    ASSERT_GE(LayerOf(file), 0) << file << " is in no known layer";
    for (const auto& header : headers) {
      if (LayerOf(header) < 0) continue;  // the generated version header has no folder
      EXPECT_LE(LayerOf(header), LayerOf(file)) << file << " includes " << header;
    }
  }
}

TEST(Layout, NoHeaderIncludesItselfThroughOthers) {
  const auto includes = Includes();
  std::map<std::string, int> state;  // 1: on the path being followed, 2: done
  std::vector<std::string> path;
  std::vector<std::string> cycles;
  const auto visit = [&](const auto& self, const std::string& header) -> void {
    state[header] = 1;
    path.push_back(header);
    if (const auto it = includes.find(header); it != includes.end())
      for (const auto& next : it->second) {
        if (state[next] == 1) {
          std::string cycle;
          for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p)
            cycle += *p + " -> ";
          cycles.push_back(cycle + next);
        } else if (state[next] == 0) {
          self(self, next);
        }
      }
    path.pop_back();
    state[header] = 2;
  };
  for (const auto& [file, headers] : includes)
    if (file.ends_with(".h") && state[file] == 0) visit(visit, file);
  EXPECT_TRUE(cycles.empty()) << cycles.front();
}

}  // namespace
