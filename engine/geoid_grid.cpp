// The EGM96 geoid grid: loading EGM9615.BIN and bilinear interpolation of the geoid height
// (metres above the WGS 84 ellipsoid) at a latitude and longitude.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "wmm_calculator.h"

namespace {

// The shortest text that reads back as the same value, in the C form whatever the locale.
template <class T>
std::string Text(T value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

namespace {

// The live mappings, [start, end) of each, 0 in a free slot; only lock-free atomics, which a
// signal handler may read.
struct MappingSlot {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::uintptr_t> end{0};
};
MappingSlot g_mappings[kelvor::kMappingSlots];
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);

void RegisterMapping(const void* address, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  for (MappingSlot& slot : g_mappings) {
    std::uintptr_t free = 0;
    if (!slot.start.compare_exchange_strong(free, start)) continue;
    slot.end = start + bytes;
    return;
  }
}

void UnregisterMapping(const void* address) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  for (MappingSlot& slot : g_mappings)
    if (slot.start.load() == start) {
      slot.end = 0;
      slot.start = 0;
      return;
    }
}

}  // namespace

bool kelvor::InMappedGeoidFile(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (const MappingSlot& slot : g_mappings) {
    const std::uintptr_t start = slot.start.load();
    if (start != 0 && at >= start && at < slot.end.load()) return true;
  }
  return false;
}

kelvor::GeoidHeights& kelvor::GeoidHeights::operator=(GeoidHeights&& other) noexcept {
  if (this == &other) return *this;
  reset();
  m_buffer = std::move(other.m_buffer);
  m_data = std::exchange(other.m_data, nullptr);
  m_mappedBytes = std::exchange(other.m_mappedBytes, 0);
  return *this;
}

kelvor::GeoidHeights kelvor::GeoidHeights::Mapping(const void* address, std::size_t bytes) {
  GeoidHeights heights;
  heights.m_data = static_cast<const float*>(address);
  heights.m_mappedBytes = bytes;
  RegisterMapping(address, bytes);
  return heights;
}

void kelvor::GeoidHeights::reset() {
  if (m_mappedBytes != 0) {
    UnregisterMapping(m_data);
    ::munmap(const_cast<float*>(m_data), m_mappedBytes);
  }
  m_buffer.reset();
  m_data = nullptr;
  m_mappedBytes = 0;
}

namespace kelvor {

std::string MapGeoidFile(const std::string& path, GeoidGrid& geoid, FileIdentity* identity) {
  geoid.initialized = 0;
  geoid.heights.reset();
  const auto wanted = static_cast<std::size_t>(geoid.num_heights) * sizeof(float);
  if (wanted != kGeoidFileBytes) return "the grid's dimensions are not set";
  // O_NONBLOCK: a FIFO opens at once (and is refused below) instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat status {};
  std::string problem;
  if (::fstat(fd, &status) != 0)
    problem = std::strerror(errno);
  else if (!S_ISREG(status.st_mode))
    problem = "it is not a regular file";
  else if (static_cast<std::uintmax_t>(status.st_size) != kGeoidFileBytes)
    problem = "it has " + std::to_string(status.st_size) + " bytes instead of " +
              std::to_string(kGeoidFileBytes);
  void* address = MAP_FAILED;
  if (problem.empty()) {
    address = ::mmap(nullptr, kGeoidFileBytes, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) problem = std::strerror(errno);
  }
  ::close(fd);  // the mapping keeps the file
  if (!problem.empty()) return problem;
  if (identity != nullptr) {
    constexpr std::int64_t kNsPerS = 1'000'000'000;
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    identity->size = static_cast<std::uint64_t>(status.st_size);
    identity->modified_ns = status.st_mtim.tv_sec * kNsPerS + status.st_mtim.tv_nsec;
    identity->changed_ns = status.st_ctim.tv_sec * kNsPerS + status.st_ctim.tv_nsec;
  }
  geoid.heights = GeoidHeights::Mapping(address, kGeoidFileBytes);
  geoid.initialized = 1;
  return {};
}

std::string GeoidFileProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "it does not exist";
  if (fs::is_directory(status)) return "it is a directory";
  if (!fs::is_regular_file(status)) {
    const char* kind = fs::is_character_file(status) ? "a character device"
                       : fs::is_block_file(status)   ? "a block device"
                       : fs::is_fifo(status)         ? "a FIFO"
                       : fs::is_socket(status)       ? "a socket"
                                                     : "not a file";
    return std::string("it is not a regular file but ") + kind;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return ec.message();
  if (size != kGeoidFileBytes)
    return "it has " + std::to_string(size) + " bytes instead of " +
           std::to_string(kGeoidFileBytes) + " (1441 x 721 four-byte heights)";
  return {};
}

std::string GeoidHeightsProblem(const GeoidGrid& geoid) {
  if (geoid.initialized != 1) return {};
  const float* heights = geoid.heights.get();
  const std::size_t count = static_cast<std::size_t>(geoid.num_heights);
  // One pass without a branch per post (the loop vectorises); the post is looked for only when
  // some height is outside.
  bool inside = true;
  for (std::size_t i = 0; i < count; ++i)
    inside &= heights[i] >= static_cast<float>(kGeoidLowestM) &&
              heights[i] <= static_cast<float>(kGeoidHighestM);
  if (inside) return {};
  std::size_t i = 0;
  while (heights[i] >= kGeoidLowestM && heights[i] <= kGeoidHighestM) ++i;
  const auto row = static_cast<long>(i) / geoid.num_columns;
  const auto column = static_cast<long>(i) % geoid.num_columns;
  return "the height " + Text(heights[i]) + " m at " +
         Text(90.0 - static_cast<double>(row) / geoid.scale_factor) + " N, " +
         Text(static_cast<double>(column) / geoid.scale_factor) + " E (row " + std::to_string(row) +
         ", column " + std::to_string(column) + ") is outside EGM96's range (" +
         Text(kGeoidLowestM) + " to " + Text(kGeoidHighestM) + " m)";
}

}  // namespace kelvor

bool CWMMCalculator::WMM_InitializeGeoid(GeoidGrid& geoid) {
  if (geoid.initialized != 0) return true;
  // One spare float after the grid, never filled nor read. Not cleared: the block read fills
  // the grid, and a grid that was not filled completely is never read.
  std::unique_ptr<float[]> buffer =
      kelvor::AllocateArrayForOverwrite<float>(static_cast<std::size_t>(geoid.num_heights) + 1);
  if (!buffer) {
    m_log += WMM_ErrorText(3);
    return false;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen((m_dataDirectory + "EGM9615.BIN").c_str(), "rb"));
  if (!file) {
    m_log += WMM_ErrorText(16);
    return false;
  }
  // The file is the grid's float32 values in memory order (little-endian IEEE 754), so one
  // block read fills the buffer with no conversion per value.
  const auto wanted = static_cast<std::size_t>(geoid.num_heights);
  const std::size_t read = std::fread(buffer.get(), sizeof(float), wanted, file.get());
  if (read < wanted) {
    m_log += WMM_ErrorText(3);
    return false;
  }
  geoid.heights = std::move(buffer);
  geoid.initialized = 1;
  return true;
}

bool CWMMCalculator::WMM_GetGeoidHeight(double latitude, double longitude, double& height,
                                        const GeoidGrid& geoid) {
  if (geoid.initialized == 0) {
    m_log += WMM_ErrorText(5);
    return false;
  }
  // Written so that NaN fails the test and never reaches the index arithmetic.
  if (!(latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180)) {
    m_log += WMM_ErrorText(17);
    return false;
  }
  const double scale = geoid.scale_factor;
  const double offsetX = (longitude < 0 ? longitude + 360 : longitude) * scale;
  const double offsetY = (90 - latitude) * scale;
  // The last column and row have no neighbour beyond them: step back so the cell is
  // interpolated from the far side with a fraction of 1.
  double postX = std::floor(offsetX);
  if (postX + 1 == geoid.num_columns) postX -= 1;
  double postY = std::floor(offsetY);
  if (postY + 1 == geoid.num_rows) postY -= 1;

  const auto i = static_cast<long>(postY * geoid.num_columns + postX);
  const auto j = static_cast<long>((postY + 1) * geoid.num_columns + postX);
  const double nw = geoid.heights[i];
  const double ne = geoid.heights[i + 1];
  const double sw = geoid.heights[j];
  const double se = geoid.heights[j + 1];

  const double dX = offsetX - postX;
  const double dY = offsetY - postY;
  const double upper = nw + dX * (ne - nw);
  const double lower = sw + dX * (se - sw);
  height = upper + dY * (lower - upper);
  return true;
}
