// Kelvor geomagnetic engine: the World Magnetic Model (degree 12) evaluated at a point, with the
// EGM96 geoid grid for heights above mean sea level and the UTM grid convergence.
//
// The records are plain values with public fields; CWMMCalculator holds one request's records and
// the message log, and its WMM_ operations take the records they work on as explicit arguments.
// An operation that fails appends its message (whole lines ending in "\r\n") to m_log and returns
// false; nothing is thrown across the engine's boundary.
//
// Units: angles in degrees in every record (radians inside an operation), lengths in km (the
// projection works in metres), field values in nT, yearly changes in nT/yr or degrees/yr.
//
// Flat index: an array over degree n and order m (0 <= m <= n) holds (n, m) at n(n+1)/2 + m.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// One coefficient set of the model. The four arrays hold kModelArraySize entries each, over the
// flat index; entry 0 (degree 0) is always 0.
struct MagneticModel {
  double spare = 0;                    // carried along by the time adjustment, otherwise unused
  double epoch = 0;                    // base epoch, decimal year
  char model_name[20] = {};            // NUL-terminated, at most 19 characters
  std::unique_ptr<double[]> main_g;    // g(n, m), nT
  std::unique_ptr<double[]> main_h;    // h(n, m), nT
  std::unique_ptr<double[]> secvar_g;  // dg(n, m)/dt, nT/yr
  std::unique_ptr<double[]> secvar_h;  // dh(n, m)/dt, nT/yr
  std::int32_t n_max = 0;              // highest degree of the main field
  std::int32_t n_max_secvar = 0;       // highest degree of the secular variation
  std::int32_t secvar_used = 0;        // set to 1 by the secular-variation sum
};

// WGS 84 and the reference radius of the spherical harmonic expansion.
struct Ellipsoid {
  double semi_major_axis = 0;  // a, km
  double semi_minor_axis = 0;  // b, km
  double flattening = 0;       // f
  double eccentricity_sq = 0;  // e^2, the square of the stored eccentricity
  double eccentricity = 0;     // e
  double mean_radius = 0;      // re, km
};

namespace kelvor {

// The heights of a geoid grid, read only: a buffer the whole file was read into, or the file
// itself mapped into memory read-only, whose pages the kernel brings in as cells are read (a
// point reads four heights of 4 MB). Moves like the unique_ptr it replaces; empty compares equal
// to nullptr.
class GeoidHeights {
 public:
  GeoidHeights() = default;
  GeoidHeights(std::nullptr_t) {}
  GeoidHeights(std::unique_ptr<float[]> buffer)
      : m_buffer(std::move(buffer)), m_data(m_buffer.get()) {}
  GeoidHeights(GeoidHeights&& other) noexcept { *this = std::move(other); }
  GeoidHeights& operator=(GeoidHeights&& other) noexcept;
  GeoidHeights(const GeoidHeights&) = delete;
  GeoidHeights& operator=(const GeoidHeights&) = delete;
  ~GeoidHeights() { reset(); }

  // Takes over a read-only mapping of bytes bytes at address (from mmap), unmapped when released.
  static GeoidHeights Mapping(const void* address, std::size_t bytes);

  const float* get() const { return m_data; }
  const float& operator[](std::size_t i) const { return m_data[i]; }
  // Whether the heights are a mapping of the file rather than a buffer.
  bool mapped() const { return m_mappedBytes != 0; }
  void reset();
  explicit operator bool() const { return m_data != nullptr; }
  friend bool operator==(const GeoidHeights& h, std::nullptr_t) { return h.m_data == nullptr; }

 private:
  std::unique_ptr<float[]> m_buffer;
  const float* m_data = nullptr;
  std::size_t m_mappedBytes = 0;  // non-zero for a mapping
};

}  // namespace kelvor

// The EGM96 geoid on a 0.25-degree grid: rows from 90 N to 90 S, columns from 0 to 360 E with
// both ends included; value (row r, column c) at index r * num_columns + c, metres.
struct GeoidGrid {
  std::int32_t num_columns = 0;
  std::int32_t num_rows = 0;
  std::int32_t num_header_items = 0;
  std::int32_t scale_factor = 0;  // grid posts per degree
  kelvor::GeoidHeights heights;
  std::int32_t num_heights = 0;
  std::int32_t initialized = 0;  // 1 once the whole grid has been read
  std::int32_t use_geoid = 0;    // the declination request applies the geoid when 1
};

struct CalendarDate {
  std::int32_t year = 0;
  std::int32_t month = 0;  // 1..12
  std::int32_t day = 0;    // 1..length of the month
  double decimal_year = 0;
};

struct GeodeticPoint {
  double longitude = 0;               // degrees, east positive
  double latitude = 0;                // degrees, geodetic, north positive
  double height_above_ellipsoid = 0;  // km
  double height_above_geoid = 0;      // km (mean sea level)
};

struct SphericalPoint {
  double longitude = 0;            // degrees
  double geocentric_latitude = 0;  // degrees
  double radius = 0;               // km
};

// Per-point multiples of the longitude and powers of the radius ratio; 13 entries limit the
// degree to 12.
struct HarmonicTerms {
  double radius_power[13] = {};  // (re / r)^(n + 2)
  double cos_m_lambda[13] = {};  // cos(m lambda)
  double sin_m_lambda[13] = {};  // sin(m lambda)
};

// Schmidt semi-normalised associated Legendre functions P(n, m)(sin phi') and their derivatives
// with respect to the geocentric latitude phi' (per radian), over the flat index.
struct LegendreTable {
  std::unique_ptr<double[]> Pcup;
  std::unique_ptr<double[]> dPcup;
};

// North, east and down components, nT (or nT/yr for a yearly change).
struct FieldVector {
  double Bx = 0;
  double By = 0;
  double Bz = 0;
};

struct FieldElements {
  double declination = 0;           // D, degrees, east positive
  double inclination = 0;           // I, degrees, down positive
  double total_intensity = 0;       // F, nT
  double horizontal_intensity = 0;  // H, nT
  double north = 0;                 // X, nT
  double east = 0;                  // Y, nT
  double down = 0;                  // Z, nT
  double grid_variation = 0;        // GV, degrees from grid north
  double declination_rate = 0;      // degrees/yr
  double inclination_rate = 0;      // degrees/yr
  double total_intensity_rate = 0;  // nT/yr
  double horizontal_intensity_rate = 0;
  double north_rate = 0;
  double east_rate = 0;
  double down_rate = 0;
  double grid_variation_rate = 0;  // degrees/yr
};

// A point projected into its UTM zone (scale 1 on the central meridian).
struct UtmParameters {
  double easting = 0;           // m, false easting included
  double northing = 0;          // m, false northing included
  std::int32_t zone = 0;        // 1..60
  char hemisphere = 'N';        // 'N' or 'S'
  double central_meridian = 0;  // degrees east, 3..357
  double convergence = 0;       // degrees, grid north east of true north positive
  double point_scale = 0;
};

namespace kelvor {

// Length of every coefficient and Legendre array: the 91 terms of degrees 0..12 and one spare.
inline constexpr std::size_t kModelArraySize = 92;

// The geoid grid file's length: 1441 x 721 little-endian float32 values.
inline constexpr std::size_t kGeoidFileBytes = 1441u * 721u * 4u;

// The range of EGM96's geoid heights, m: the 15' grid runs from -106.99 m (south of India) to
// +85.39 m (New Guinea); the bounds leave a metre beyond each, so that any height outside them
// comes from a damaged file (random bytes read as floats are mostly far beyond them, zeros are
// not: the whole grid 0 is refused by its digest, not by its range).
inline constexpr double kGeoidLowestM = -108;
inline constexpr double kGeoidHighestM = 86;

// Checks that callers may make of a geoid grid beyond what WMM_InitializeGeoid checks (the
// dialog's reader reads any file of at least the grid's length, as it always has):
// why the file at path is not to be read as the grid, or empty: it does not exist or is not a
// regular file (a device such as /dev/zero, a FIFO, a directory; a symbolic link is judged by
// what it points to), or it is not exactly kGeoidFileBytes long. Nothing is opened, so a FIFO
// does not block.
std::string GeoidFileProblem(const std::string& path);
// Why the heights of a loaded grid are not EGM96's, or empty: the first post (row from 90 N,
// column from 0 E) whose height is not a number or lies outside [kGeoidLowestM, kGeoidHighestM].
// A grid that is not loaded has no problem here.
std::string GeoidHeightsProblem(const GeoidGrid& geoid);

// Which file, in which state, an open file is: its device and inode, its length, and the times
// of its last change of content (mtime) and of any change at all (ctime, which no user can set),
// in nanoseconds since 1970. Two opens see the same identity only if the file was not written,
// replaced or touched in between.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Maps the grid file at path read-only into geoid (whose dimensions WMM_SetDefaults has set)
// instead of reading it: nothing is copied, and only the pages of the cells that are read are
// ever brought in. The file is opened without waiting (a FIFO does not block) and must be a
// regular file of exactly kGeoidFileBytes; the mapping stays valid when the file is replaced by
// a new one (as a package upgrade does), not when it is cut off in place. Empty on success, with
// geoid.initialized 1; otherwise the reason (for a message: "No such file or directory", "it is
// not a regular file", "it has 12 bytes instead of 4155844") and geoid left unloaded.
std::string MapGeoidFile(const std::string& path, GeoidGrid& geoid,
                         FileIdentity* identity = nullptr);
// Whether address lies in a mapped geoid file that is still mapped: a read there after the file
// was cut off in place raises SIGBUS, which a program's handler can then tell from any other
// fault. Async-signal-safe. (The first kMappingSlots mappings alive at once are known.)
bool InMappedGeoidFile(const void* address);
inline constexpr int kMappingSlots = 8;

// Allocation seam. Every heap allocation the engine makes goes through AllocateArray; a test can
// make the n-th of them (counting from 1 after the call) fail as if memory ran out, and with
// count > 1 the count - 1 allocations after it as well. n = 0 disarms. The counter is per thread.
void FailNthAllocation(int n, int count = 1);
// Number of engine allocations made on this thread since the process started.
long AllocationCount();

// Allocates n value-initialised elements (zeros), or returns an empty pointer when memory cannot
// be had or the seam says so.
template <class T>
std::unique_ptr<T[]> AllocateArray(std::size_t n);
// The same without clearing, for a buffer that is filled completely before it is read.
template <class T>
std::unique_ptr<T[]> AllocateArrayForOverwrite(std::size_t n);

// Directory part of a path, up to and including its last '/'; empty when there is none.
std::string DirectoryOfPath(std::string_view path);

// Limits of the coefficient file reader. A line longer than kCoefficientLineLimit characters (its
// line end, LF or CR LF, not counted), or a file that has not reached its terminator within
// kCoefficientFileLineLimit lines (header and terminator counted), is not a model: the reading
// stops there and fails. The published files have 93 lines of at most 52 characters; the limits
// keep a file without line ends or without end (a device, a runaway generator) from holding or
// reading without bound.
inline constexpr std::size_t kCoefficientLineLimit = 1024;
inline constexpr long kCoefficientFileLineLimit = 100000;

// Why the last coefficient file reading failed.
enum class CoefficientFileFailure {
  kNone,            // read up to its terminator, with a header epoch and coefficients
  kCannotOpen,      // the file could not be opened
  kNoEpoch,         // the header does not begin with a finite number
  kNoCoefficients,  // the terminator came before any coefficient line that was stored
  kCutOff,          // the file ended (or could not be read on) before its terminator
  kLineTooLong,     // a line is longer than kCoefficientLineLimit
  kTooManyLines,    // no terminator within kCoefficientFileLineLimit lines
};

// The installed documentation, README.md, for a program whose executable lies in
// executableDirectory (with or without its trailing '/'). Looked for, in this order, in
// <dir>/../share/doc/kelvor/ (an installation under a prefix: <prefix>/bin beside
// <prefix>/share/doc/kelvor; also the build tree, whose bin/ has share/doc/kelvor beside it) and
// <dir>/../../share/doc/kelvor/ (programs in <prefix>/lib/kelvor/). The first that is a file is
// returned as a normalised path; when neither is, the first candidate, and without a directory
// /usr/share/doc/kelvor/README.md.
std::string DocumentationPath(std::string_view executableDirectory);

// The same path as a file: URL, with every byte outside letters, digits, "-._~/" percent-encoded.
std::string FileUrl(std::string_view path);

}  // namespace kelvor

// Directory of the running executable with its trailing '/', from /proc/self/exe; empty when the
// path cannot be read (the data files are then looked for in the current directory).
std::string GetModuleDirectory();

class CWMMCalculator {
 public:
  // Reads WMM.COF and EGM9615.BIN from the executable's directory.
  CWMMCalculator();
  // Reads them from dataDirectory (a trailing '/' is added when missing; empty means the current
  // directory).
  explicit CWMMCalculator(std::string dataDirectory);
  // Reads neither file: a calculator for calendar dates, the UTM grid, and geoid heights from a
  // grid that another calculator has read (the threads of one command share one grid of 4 MB).
  // Its coefficients and its own grid stay unloaded; dataDirectory is kept as above.
  struct WithoutDataFiles {};
  CWMMCalculator(std::string dataDirectory, WithoutDataFiles);
  ~CWMMCalculator();
  CWMMCalculator(const CWMMCalculator&) = delete;
  CWMMCalculator& operator=(const CWMMCalculator&) = delete;

  // Declination (degrees, east positive) at sea level on day 1 of the month; years outside
  // 2010..2015 are computed as 2010 with a message. The grid variation is left in m_elements.
  double ComputeDeclination(std::int32_t year, std::int32_t month, double longitude,
                            double latitude);

  // Calculator object and message log.
  std::unique_ptr<MagneticModel> WMM_AllocateModelMemory(std::int32_t numTerms);
  std::unique_ptr<LegendreTable> WMM_AllocateLegendreFunctionMemory();
  void WMM_SetDefaults(MagneticModel& model, Ellipsoid& ellipsoid, GeoidGrid& geoid);
  static std::string WMM_ErrorText(int code);

  // Coefficient file: reads <data directory>WMM.COF into model.
  bool WMM_ReadCoefficientFile(MagneticModel& model);
  // The same reader on any file of the format.
  bool WMM_ReadCoefficientFile(const std::string& path, MagneticModel& model);

  // Geoid grid.
  bool WMM_InitializeGeoid(GeoidGrid& geoid);
  bool WMM_GetGeoidHeight(double latitude, double longitude, double& height,
                          const GeoidGrid& geoid);

  // Date and coordinate conversion.
  bool WMM_DateToDecimalYear(CalendarDate& date);
  void WMM_GeodeticToSpherical(const Ellipsoid& ellipsoid, const GeodeticPoint& geodetic,
                               SphericalPoint& spherical);
  void WMM_TimeAdjustModel(const CalendarDate& date, const MagneticModel& main,
                           MagneticModel& adjusted);

  // Harmonic terms and Legendre functions.
  void WMM_ComputeHarmonicTerms(const Ellipsoid& ellipsoid, const SphericalPoint& point,
                                std::int32_t nMax, HarmonicTerms& terms);
  bool WMM_AssociatedLegendre(const SphericalPoint& point, std::int32_t nMax, LegendreTable& table);
  bool WMM_PcupLow(double* Pcup, double* dPcup, double x, std::int32_t nMax);
  bool WMM_PcupHigh(double* Pcup, double* dPcup, double x, std::int32_t nMax);

  // Field summation, in the geocentric spherical frame.
  bool WMM_Summation(const LegendreTable& table, const MagneticModel& model,
                     const HarmonicTerms& terms, const SphericalPoint& point, FieldVector& field);
  bool WMM_SecVarSummation(const LegendreTable& table, MagneticModel& model,
                           const HarmonicTerms& terms, const SphericalPoint& point,
                           FieldVector& field);
  bool WMM_SummationSpecial(const MagneticModel& model, const HarmonicTerms& terms,
                            const SphericalPoint& point, FieldVector& field);
  bool WMM_SecVarSummationSpecial(const MagneticModel& model, const HarmonicTerms& terms,
                                  const SphericalPoint& point, FieldVector& field);

  // Field elements.
  bool WMM_ComputeField(const Ellipsoid& ellipsoid, const SphericalPoint& spherical,
                        const GeodeticPoint& geodetic, MagneticModel& model,
                        FieldElements& elements);
  void WMM_ComputeElements(const FieldVector& field, FieldElements& elements);
  void WMM_ComputeSecularVariation(const FieldVector& rate, FieldElements& elements);

  // Grid variation.
  bool WMM_GetGridConvergence(const GeodeticPoint& point, UtmParameters& result);
  // The zone, hemisphere and convergence (degrees) WMM_GetGridConvergence gives, to the bit,
  // without the easting, northing and point scale; false where it fails.
  bool WMM_GetMeridianConvergence(const GeodeticPoint& point, std::int32_t& zone, char& hemisphere,
                                  double& convergence);
  bool WMM_GetUtmParameters(double latitude, double longitude, std::int32_t& zone, char& hemisphere,
                            double& centralMeridian);
  // The point projected into UTM zone `zone` (1..60) whatever its own zone, for a map sheet
  // whose grid reaches beyond its zone; the hemisphere is the point's. False, with result not
  // written, for a zone outside 1..60, a point outside [-90, 90] x [-180, 360] degrees or more
  // than 80 degrees of longitude from the zone's central meridian (where the projection fails).
  bool WMM_GetZoneConvergence(const GeodeticPoint& point, std::int32_t zone, UtmParameters& result);
  static void WMM_TransverseMercatorForward(double e, double e2, double rectifyingRadius,
                                            double radiusRatio, const double* series,
                                            double lambda0, double falseEasting,
                                            double falseNorthing, double longitude, double latitude,
                                            double& easting, double& northing, double& pointScale,
                                            double& convergence);

  // Directory the data files are read from, with its trailing '/' (or empty).
  const std::string& DataDirectory() const { return m_dataDirectory; }
  // Replaces m_model's coefficients with those of another file of the same format (a later
  // model); false, with the reader's message, when it cannot be read completely.
  bool LoadCoefficientFile(const std::string& path);
  // True when a coefficient file was read up to its terminator into m_model.
  bool CoefficientsLoaded() const { return m_coefficientsLoaded; }
  // Number of coefficient lines stored by the last reading (repeated (n, m) counted each time).
  int CoefficientLinesStored() const { return m_coefficientLinesStored; }
  // Why the last reading failed (kNone after a successful one), and the number of the line
  // (1 is the header) at which it stopped: the line without an epoch, the terminator, the line
  // over the length limit, the first line beyond the line limit, or for a cut-off file the line
  // after its last; 0 for a file that could not be opened.
  kelvor::CoefficientFileFailure CoefficientReadFailure() const { return m_coefficientFailure; }
  long CoefficientReadFailureLine() const { return m_coefficientFailureLine; }

  std::string m_log;
  bool m_ok = false;
  std::unique_ptr<MagneticModel> m_model;
  std::unique_ptr<MagneticModel> m_timedModel;
  Ellipsoid m_ellipsoid;
  GeoidGrid m_geoid;
  GeodeticPoint m_geodetic;
  SphericalPoint m_spherical;
  FieldElements m_elements;
  CalendarDate m_date;
  std::int32_t m_numTerms = 0;

 private:
  void Construct(bool readDataFiles);

  // Fills result with the point (radians) projected on central meridian lambda0 (radians) of
  // zone, with the false northing of hemisphere.
  static void ProjectIntoZone(double longitude, double latitude, std::int32_t zone, char hemisphere,
                              double lambda0, UtmParameters& result);

  // Factors of the Legendre recursion that depend on (n, m) alone, for degrees up to 12.
  static constexpr int kTabulatedDegree = 12;
  struct LegendreFactors {
    double schmidt[kelvor::kModelArraySize] = {};    // Schmidt factor of (n, m)
    double recursion[kelvor::kModelArraySize] = {};  // K(n, m) of the three-term recursion
  };
  static double RecursionFactor(int n, int m);
  static void ComputeSchmidtFactors(double* F, int nMax);
  void PrepareLegendreFactors();
  LegendreFactors m_legendreFactors;

  // WMM_Summation and then WMM_SecVarSummation, with identical results; when both sums run to
  // the same degree they are made in one pass over the Legendre table.
  void SumMainAndSecular(const LegendreTable& table, MagneticModel& model,
                         const HarmonicTerms& terms, const SphericalPoint& point,
                         FieldVector& field, FieldVector& rate);

  std::string m_dataDirectory;
  bool m_coefficientsLoaded = false;
  int m_coefficientLinesStored = 0;
  kelvor::CoefficientFileFailure m_coefficientFailure = kelvor::CoefficientFileFailure::kNone;
  long m_coefficientFailureLine = 0;
};
