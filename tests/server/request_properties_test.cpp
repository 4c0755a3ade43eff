// The requests the fuzzer starts from (one of every endpoint, in the forms clients send) and the
// inputs it found faults with, replayed through the same harness: each answer must keep
// CheckAnswer's properties.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "server_properties.h"

namespace kelvor::server::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(RequestProperties, hold_for_the_seed_requests_and_every_fuzzer_finding) {
  char pattern[] = "/tmp/kelvor-request-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string scratch = std::string(pattern) + "/";
  {
    fuzz::RequestHarness harness(KELVOR_TEST_DATA_DIR, scratch);
    std::vector<fs::path> inputs = FilesIn(KELVOR_SOURCE_DIR "/fuzz/corpus/server_request");
    ASSERT_FALSE(inputs.empty());
    const std::vector<fs::path> found =
        FilesIn(KELVOR_SOURCE_DIR "/tests/fuzz-regressions/server_request");
    inputs.insert(inputs.end(), found.begin(), found.end());
    std::size_t answered = 0;
    for (const fs::path& input : inputs) {
      SCOPED_TRACE(input.filename().string());
      std::ifstream in(input, std::ios::binary);
      const std::string request{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
      bool truncated = false;
      const std::string answer = harness.Answer(request, truncated);
      EXPECT_EQ(fuzz::CheckAnswer(request, answer, truncated), "");
      answered += answer.compare(0, 13, "HTTP/1.1 200 ") == 0;
    }
    // The seeds are real requests: all but the two that reach for a file outside the web page's
    // directory are answered.
    EXPECT_GE(answered, FilesIn(KELVOR_SOURCE_DIR "/fuzz/corpus/server_request").size() - 2);
  }
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace kelvor::server::testing
