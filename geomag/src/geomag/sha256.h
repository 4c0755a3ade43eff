// SHA-256 (FIPS 180-4), for telling a shipped data file from a damaged or altered copy.
//
// Two implementations of the compression function give the same digest: the portable one, and on
// x86-64 processors that have them the SHA extensions (SHA256RNDS2, SHA256MSG1, SHA256MSG2),
// chosen at run time. The extensions hash about five times as fast, which matters for the 4 MB
// geoid grid that every computing command reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvor::geomag {

using Sha256Digest = std::array<std::uint8_t, 32>;

enum class Sha256Engine {
  kPortable,       // plain C++
  kShaExtensions,  // x86 SHA instructions; only where Sha256ExtensionsAvailable()
};

// Whether this processor has the x86 SHA extensions (and SSE4.1, which the code also uses).
bool Sha256ExtensionsAvailable();

// The digest of bytes, with the fastest implementation this processor has.
Sha256Digest Sha256(std::span<const std::byte> bytes);
inline Sha256Digest Sha256(std::string_view text) {
  return Sha256(std::as_bytes(std::span(text.data(), text.size())));
}
// The same with a chosen implementation (kShaExtensions falls back to the portable one where the
// processor lacks the extensions).
Sha256Digest Sha256(std::span<const std::byte> bytes, Sha256Engine engine);

// The digest as 64 lowercase hexadecimal digits, as sha256sum prints it.
std::string HexDigest(const Sha256Digest& digest);

// Why bytes, read from path (a file shipped with Kelvor, what: "model file", "geoid grid"), are
// not the shipped file whose digest is shippedHex, or empty when they are: "the model file PATH
// differs from the one shipped with Kelvor (SHA-256 1f2e..., shipped 717f...): it is damaged or
// was changed".
std::string ShippedFileProblem(std::span<const std::byte> bytes, std::string_view shippedHex,
                               const std::string& path, std::string_view what);

}  // namespace kelvor::geomag
