// Converts the EGM96 15-minute geoid grid from its GTX form into EGM9615.BIN.
//
// GTX: a 40-byte big-endian header (south latitude, west longitude, latitude spacing, longitude
// spacing as doubles; rows and columns as int32), then rows x columns big-endian float32 metres,
// rows from south to north, columns eastward from the west longitude.
// EGM9615.BIN: 721 rows from 90 N to 90 S, 1441 columns from 0 to 360 E (column 1440 repeats
// column 0), little-endian float32, no header: exactly 4,155,844 bytes.
//
// Usage: make_egm9615 INPUT.gtx OUTPUT.BIN
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

constexpr int kRows = 721;
constexpr int kGtxColumns = 1440;
constexpr int kBinColumns = 1441;

std::uint32_t LoadBig32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint64_t LoadBig64(const unsigned char* p) {
  return (std::uint64_t{LoadBig32(p)} << 32) | LoadBig32(p + 4);
}

void StoreLittle32(std::uint32_t v, unsigned char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_egm9615 INPUT.gtx OUTPUT.BIN\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make_egm9615: cannot open " << argv[1] << "\n";
    return 1;
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const std::size_t expected = 40 + std::size_t{kRows} * kGtxColumns * 4;
  if (data.size() != expected) {
    std::cerr << "make_egm9615: " << argv[1] << " has " << data.size() << " bytes, expected "
              << expected << " (the EGM96 15' grid)\n";
    return 1;
  }
  double header[4];
  for (int i = 0; i < 4; ++i) header[i] = std::bit_cast<double>(LoadBig64(&data[8 * i]));
  const auto rows = static_cast<std::int32_t>(LoadBig32(&data[32]));
  const auto columns = static_cast<std::int32_t>(LoadBig32(&data[36]));
  if (header[0] != -90 || header[1] != -180 || header[2] != 0.25 || header[3] != 0.25 ||
      rows != kRows || columns != kGtxColumns) {
    std::cerr << "make_egm9615: unexpected grid layout in " << argv[1] << "\n";
    return 1;
  }

  std::vector<unsigned char> out(std::size_t{kRows} * kBinColumns * 4);
  for (int r = 0; r < kRows; ++r) {
    const int gtxRow = kRows - 1 - r;  // BIN row 0 is 90 N, the GTX's last row
    for (int c = 0; c < kBinColumns; ++c) {
      // BIN column c is longitude c/4 east; the GTX column of that longitude counts from -180.
      const int gtxColumn = (c + kGtxColumns / 2) % kGtxColumns;
      const std::size_t from = 40 + (std::size_t{static_cast<unsigned>(gtxRow)} * kGtxColumns +
                                     static_cast<unsigned>(gtxColumn)) *
                                        4;
      StoreLittle32(
          LoadBig32(&data[from]),
          &out[(std::size_t{static_cast<unsigned>(r)} * kBinColumns + static_cast<unsigned>(c)) *
               4]);
    }
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) {
    std::cerr << "make_egm9615: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
