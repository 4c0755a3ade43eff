// The layers of kelvor-cli, as cli/layers.txt gives them (the file the build links them from):
// each folder of cli/ includes only its own headers and those of the layers it can see, the file
// names every folder, and no header includes itself through others. The build refuses an include
// its layer cannot see already (a layer's include path holds only the folders it links); this
// test names the file and the header, checks that the guide shows the graph the build uses, and
// finds cycles among the headers of one folder, which the build does not see.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A layer and the layers it builds on: the public ones its headers show to the layers above, the
// private ones only its own sources see.
struct Layer {
  std::vector<std::string> public_layers;
  std::vector<std::string> private_layers;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// cli/layers.txt: "# comment" lines, then "layer [public: a b] [private: c d]".
std::map<std::string, Layer> ParseLayers(const std::string& text) {
  std::map<std::string, Layer> layers;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    Layer& layer = layers[name];
    std::vector<std::string>* scope = nullptr;
    for (std::string word; words >> word;) {
      if (word == "public:") {
        scope = &layer.public_layers;
      } else if (word == "private:") {
        scope = &layer.private_layers;
      } else {
        EXPECT_NE(scope, nullptr) << "layers.txt: " << word << " before public: or private:";
        if (scope != nullptr) scope->push_back(word);
      }
    }
  }
  return layers;
}

std::map<std::string, Layer> Layers() {
  return ParseLayers(ReadFile(fs::path(KELVOR_CLI_SOURCE_DIR) / "layers.txt"));
}

// The layers whose headers a layer's sources see: itself, those it links, and what those show
// publicly, transitively (as CMake's PUBLIC and PRIVATE links make its include path).
std::set<std::string> Visible(const std::map<std::string, Layer>& layers, const std::string& name) {
  std::set<std::string> seen = {name};
  std::vector<std::string> open;
  if (const auto it = layers.find(name); it != layers.end()) {
    open = it->second.public_layers;
    open.insert(open.end(), it->second.private_layers.begin(), it->second.private_layers.end());
  }
  while (!open.empty()) {
    const std::string next = open.back();
    open.pop_back();
    if (!seen.insert(next).second) continue;
    if (const auto it = layers.find(next); it != layers.end())
      open.insert(open.end(), it->second.public_layers.begin(), it->second.public_layers.end());
  }
  return seen;
}

// Every file of cli/'s folders (as "geomag/point.h") with the project headers it includes.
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

std::string FolderOf(const std::string& file) {
  return file.substr(0, file.find('/'));
}

TEST(Layout, visibility_follows_public_links_only_and_refuses_what_is_hidden) {
  // A small graph where every rule shows: top sees mid (private) and what mid shows publicly
  // (low), but not what mid keeps private (hidden); mid's own sources see hidden.
  const auto layers = ParseLayers(
      "# comment\n"
      "low\n"
      "hidden  public: low\n"
      "mid     public: low  private: hidden\n"
      "top     private: mid\n");
  EXPECT_EQ(Visible(layers, "top"), (std::set<std::string>{"top", "mid", "low"}));
  EXPECT_EQ(Visible(layers, "mid"), (std::set<std::string>{"mid", "low", "hidden"}));
  EXPECT_EQ(Visible(layers, "low"), (std::set<std::string>{"low"}));
}

TEST(Layout, layers_file_names_every_folder_and_builds_only_on_layers_below) {
  const std::string text = ReadFile(fs::path(KELVOR_CLI_SOURCE_DIR) / "layers.txt");
  std::vector<std::string> order;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') order.push_back(line.substr(0, line.find(' ')));
  const auto layers = ParseLayers(text);
  ASSERT_EQ(layers.size(), order.size()) << "a layer is listed twice";
  for (const auto& [name, layer] : layers) {
    const auto at = std::find(order.begin(), order.end(), name);
    for (const auto* list : {&layer.public_layers, &layer.private_layers})
      for (const auto& below : *list)
        EXPECT_LT(std::find(order.begin(), order.end(), below), at)
            << name << " builds on " << below << ", which is not listed above it";
  }
  for (const auto& entry : fs::directory_iterator(KELVOR_CLI_SOURCE_DIR)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(layers.contains(entry.path().filename().string()))
        << "cli/" << entry.path().filename().string() << "/ is not in cli/layers.txt";
  }
}

TEST(Layout, every_folder_includes_only_the_layers_it_sees) {
  const auto layers = Layers();
  const auto includes = Includes();
  ASSERT_GT(includes.size(), 20u);
  for (const auto& [file, headers] : includes) {
    ASSERT_TRUE(layers.contains(FolderOf(file))) << file << " is in no known layer";
    const auto visible = Visible(layers, FolderOf(file));
    for (const auto& header : headers) {
      // The generated version header and the libraries' own headers have no folder of cli/.
      if (!layers.contains(FolderOf(header))) continue;
      EXPECT_TRUE(visible.contains(FolderOf(header))) << file << " includes " << header;
    }
  }
}

TEST(Layout, developer_guide_shows_the_layers_file) {
  const std::string layers = ReadFile(fs::path(KELVOR_CLI_SOURCE_DIR) / "layers.txt");
  const std::string guide = ReadFile(fs::path(KELVOR_DOCS_DIR) / "development.md");
  EXPECT_NE(guide.find("```\n" + layers + "```\n"), std::string::npos)
      << "docs/development.md does not show cli/layers.txt as it is, in a block of its own";
}

TEST(Layout, no_header_includes_itself_through_others) {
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
