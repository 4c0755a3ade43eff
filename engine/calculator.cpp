// The calculator object: construction and destruction, the two allocators, the default
// constants, the error texts and the location of the data files.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "wmm_calculator.h"

namespace kelvor {
namespace {

// Countdown of the allocation seam: the allocation that finds it at 1 fails, and so do the
// t_failRun - 1 allocations after it.
thread_local int t_failCountdown = 0;
thread_local int t_failRun = 0;
thread_local long t_allocations = 0;

// Counts one allocation and tells whether the seam makes it fail.
bool SeamFailsNext() {
  ++t_allocations;
  if (t_failCountdown == 0) return false;
  if (t_failCountdown > 1) {
    --t_failCountdown;
    return false;
  }
  if (--t_failRun <= 0) t_failCountdown = 0;
  return true;
}

}  // namespace

void FailNthAllocation(int n, int count) {
  t_failCountdown = n > 0 && count > 0 ? n : 0;
  t_failRun = count;
}

long AllocationCount() {
  return t_allocations;
}

template <class T>
std::unique_ptr<T[]> AllocateArray(std::size_t n) {
  if (SeamFailsNext()) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

template <class T>
std::unique_ptr<T[]> AllocateArrayForOverwrite(std::size_t n) {
  if (SeamFailsNext()) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

template std::unique_ptr<double[]> AllocateArray<double>(std::size_t);
template std::unique_ptr<float[]> AllocateArray<float>(std::size_t);
template std::unique_ptr<float[]> AllocateArrayForOverwrite<float>(std::size_t);

std::string DirectoryOfPath(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string DocumentationPath(std::string_view executableDirectory) {
  namespace fs = std::filesystem;
  if (executableDirectory.empty()) return "/usr/share/doc/kelvor/README.md";
  const fs::path directory(executableDirectory);
  const fs::path candidates[] = {
      directory / "../share/doc/kelvor/README.md",     // <prefix>/bin, and the build tree's bin/
      directory / "../../share/doc/kelvor/README.md",  // <prefix>/lib/kelvor
  };
  for (const fs::path& candidate : candidates) {
    const fs::path normal = candidate.lexically_normal();
    std::error_code ignored;
    if (fs::is_regular_file(normal, ignored)) return normal.string();
  }
  return candidates[0].lexically_normal().string();
}

std::string FileUrl(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
    }
  }
  return url;
}

namespace {

// A record allocated through the seam, like the arrays.
template <class T>
std::unique_ptr<T> AllocateRecord() {
  if (SeamFailsNext()) return nullptr;
  return std::unique_ptr<T>(new (std::nothrow) T());
}

// A data directory as the calculator keeps it: with its trailing '/', empty for the current one.
std::string WithTrailingSlash(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace
}  // namespace kelvor

std::string GetModuleDirectory() {
  // The program's file does not change while it runs: it is looked up once (a start asks for it
  // from several places). PATH_MAX-sized buffer; a longer path is not expected for an installed
  // program and is cut, which readlink reports by filling the buffer completely.
  static const std::string directory = [] {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::string();
    return kelvor::DirectoryOfPath(std::string_view(buffer, static_cast<std::size_t>(length)));
  }();
  return directory;
}

CWMMCalculator::CWMMCalculator() : m_dataDirectory(GetModuleDirectory()) {
  Construct(true);
}

CWMMCalculator::CWMMCalculator(std::string dataDirectory)
    : m_dataDirectory(kelvor::WithTrailingSlash(std::move(dataDirectory))) {
  Construct(true);
}

CWMMCalculator::CWMMCalculator(std::string dataDirectory, WithoutDataFiles)
    : m_dataDirectory(kelvor::WithTrailingSlash(std::move(dataDirectory))) {
  Construct(false);
}

void CWMMCalculator::Construct(bool readDataFiles) {
  PrepareLegendreFactors();
  m_log.clear();
  m_geoid.initialized = 0;
  m_geoid.heights.reset();
  m_numTerms = 91;
  m_model = WMM_AllocateModelMemory(m_numTerms);
  m_timedModel = WMM_AllocateModelMemory(m_numTerms);
  if (m_model && m_timedModel) {
    WMM_SetDefaults(*m_model, m_ellipsoid, m_geoid);
    if (!readDataFiles) return;  // m_ok stays false: the data files were not read
    m_ok = true;
    m_coefficientsLoaded = WMM_ReadCoefficientFile(*m_model);
    m_ok = m_coefficientsLoaded && m_ok;
    // The geoid is loaded even when the coefficient file failed, so both reasons are reported.
    m_ok = WMM_InitializeGeoid(m_geoid) && m_ok;
  } else {
    m_ok = false;
    m_log += WMM_ErrorText(2);
  }
}

bool CWMMCalculator::LoadCoefficientFile(const std::string& path) {
  if (!m_model) return false;
  // Nothing of the earlier file may remain in entries the new one does not give.
  for (auto* array : {&m_model->main_g, &m_model->main_h, &m_model->secvar_g, &m_model->secvar_h})
    std::fill_n(array->get(), kelvor::kModelArraySize, 0.0);
  m_model->epoch = 0;
  m_model->model_name[0] = '\0';
  m_coefficientsLoaded = WMM_ReadCoefficientFile(path, *m_model);
  return m_coefficientsLoaded;
}

// The unique_ptr members release the geoid buffer, then each model's arrays and record.
CWMMCalculator::~CWMMCalculator() = default;

std::unique_ptr<MagneticModel> CWMMCalculator::WMM_AllocateModelMemory(std::int32_t numTerms) {
  auto model = kelvor::AllocateRecord<MagneticModel>();
  if (!model) {
    m_log += WMM_ErrorText(2);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(numTerms < 0 ? 0 : numTerms) + 1;
  // Cleared at allocation, so entries that a coefficient file does not give read as 0.
  for (auto* array : {&model->main_g, &model->main_h, &model->secvar_g, &model->secvar_h}) {
    *array = kelvor::AllocateArray<double>(size);
    if (!*array) {
      m_log += WMM_ErrorText(2);
      return nullptr;
    }
  }
  return model;
}

std::unique_ptr<LegendreTable> CWMMCalculator::WMM_AllocateLegendreFunctionMemory() {
  auto table = kelvor::AllocateRecord<LegendreTable>();
  if (!table) {
    m_log += WMM_ErrorText(1);
    return nullptr;
  }
  for (auto* array : {&table->Pcup, &table->dPcup}) {
    *array = kelvor::AllocateArray<double>(kelvor::kModelArraySize);
    if (!*array) {
      m_log += WMM_ErrorText(1);
      return nullptr;
    }
  }
  return table;
}

void CWMMCalculator::WMM_SetDefaults(MagneticModel& model, Ellipsoid& ellipsoid, GeoidGrid& geoid) {
  // WGS 84: a = 6378.137 km, f = 1/298.257223563. e is taken from e^2 = 1 - b^2/a^2 as rounded
  // to double, and eccentricity_sq is then the square of the stored e (one ulp below that e^2).
  ellipsoid.semi_major_axis = 6378.137;
  ellipsoid.semi_minor_axis = 6356.7523142;
  ellipsoid.flattening = 0.0033528106647474805;
  ellipsoid.eccentricity = std::sqrt(0.006694380004260592);
  ellipsoid.eccentricity_sq = ellipsoid.eccentricity * ellipsoid.eccentricity;
  ellipsoid.mean_radius = 6371.2;

  model.n_max = 12;
  model.n_max_secvar = 12;

  // 0.25-degree grid, 90 N..90 S by 0..360 E inclusive.
  geoid.num_columns = 1441;
  geoid.num_rows = 721;
  geoid.num_header_items = 6;
  geoid.scale_factor = 4;
  geoid.num_heights = 1038961;
  geoid.initialized = 0;
  geoid.use_geoid = 1;
}

std::string CWMMCalculator::WMM_ErrorText(int code) {
  switch (code) {
    case 1:
      return "Error:allocating in WMM_AllocateLegendreFunctionMemory.\r\n";
    case 2:
      return "Error:allocating in WMM_AllocateModelMemory.\r\n";
    case 3:
      return "Error:allocating in WMM_InitializeGeoid\r\n";
    case 4:
      return "Error:in setting default values.\r\n";
    case 5:
      return "Error:initializing Geoid.\r\n";
    case 6:
      return "Error:opening WMM.COF.\r\n";
    case 7:
      return "Error:opening WMMSV.COF.\r\n";
    case 8:
      return "Error:reading Magnetic Model.\r\n";
    case 9:
      return "Error:printing Command Prompt introduction.\r\n";
    case 10:
      return "Error:converting from geodetic co-ordinates to spherical co-ordinates.\r\n";
    case 11:
      return "Error:in time modifying the Magnetic model\r\n";
    case 12:
      return "Error:in Geomagnetic.\r\n";
    case 13:
      return "Error:printing user data.\r\n";
    case 14:
      return "Error:allocating in WMM_SummationSpecial.\r\n";
    case 15:
      return "Error:allocating in WMM_SecVarSummationSpecial.\r\n";
    case 16:
      return "Error:in opening EGM9615.BIN file.\r\n";
    case 17:
      return "Error: Latitude OR Longitude out of range in WMM_GetGeoidHeight.\r\n";
    case 18:
      return "Error:allocating in WMM_PcupHigh.\r\n";
    case 19:
      return "Error:allocating in WMM_PcupLow.\r\n";
    case 20:
      return "Error:opening coefficient file.\r\n";
    case 21:
      return "Error: UnitDepth too large.\r\n";
    case 22:
      // The documentation this program's about box links to, wherever it runs from.
      return "Error: Your system needs Big endian version of EGM9615.BIN.\r\n"
             "Please download this file from the Kelvor documentation at " +
             kelvor::FileUrl(kelvor::DocumentationPath(GetModuleDirectory())) +
             ". \r\n"
             "Replace the existing EGM9615.BIN file with the downloaded one.\r\n";
    default:
      return {};
  }
}
