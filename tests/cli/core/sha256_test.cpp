// SHA-256 against the published test vectors of FIPS 180-4 (the NIST examples "abc", the
// 448-bit two-block message, a million 'a') and the empty message, with both implementations; and
// the two implementations against each other at every length where the padding changes shape.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/sha256.h"

namespace kelvor::cli {
namespace {

std::span<const std::byte> Bytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::vector<Sha256Engine> Engines() {
  std::vector<Sha256Engine> engines = {Sha256Engine::kPortable};
  if (Sha256ExtensionsAvailable()) engines.push_back(Sha256Engine::kShaExtensions);
  return engines;
}

TEST(Sha256, published_vectors_with_each_implementation) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Sha256Engine engine : Engines())
    for (const Case& c : cases)
      EXPECT_EQ(HexDigest(Sha256(Bytes(c.message), engine)), c.digest)
          << c.name << (engine == Sha256Engine::kPortable ? " (portable)" : " (SHA extensions)");
  EXPECT_EQ(HexDigest(Sha256(std::string_view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The processor's own account of its features (the kernel's "sha_ni" flag) and the program's
// detection agree, so that the faster path is not silently left out where it could run.
TEST(Sha256, extensions_are_found_where_the_kernel_reports_them) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  bool reported = false, read = false;
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.starts_with("flags")) {
      read = true;
      reported = (line + " ").find(" sha_ni ") != std::string::npos;
      break;
    }
  if (!read) GTEST_SKIP() << "no /proc/cpuinfo flags here";
  EXPECT_EQ(Sha256ExtensionsAvailable(), reported);
}

// Lengths 0 to 300 cover a tail of every size (one padding block or two) over several whole
// blocks; a 4 MB buffer the size of the geoid grid covers a long run of blocks.
TEST(Sha256, implementations_agree_at_every_tail_length) {
  if (!Sha256ExtensionsAvailable()) GTEST_SKIP() << "this processor has no SHA extensions";
  std::mt19937 random(7);
  std::string data(4'155'844, '\0');
  for (char& c : data) c = static_cast<char>(random());
  for (std::size_t length = 0; length <= 300; ++length) {
    const auto bytes = Bytes(data).first(length);
    ASSERT_EQ(Sha256(bytes, Sha256Engine::kPortable), Sha256(bytes, Sha256Engine::kShaExtensions))
        << "length " << length;
  }
  EXPECT_EQ(Sha256(Bytes(data), Sha256Engine::kPortable),
            Sha256(Bytes(data), Sha256Engine::kShaExtensions));
}

}  // namespace
}  // namespace kelvor::cli
