// The models Kelvor computes with: the shipped ones (IGRF-14 from 1900, the World Magnetic Models
// from 2010, the high-resolution WMMHR-2025), each checked against its published test values
// before its first use, with the published error model of those that have one; the choice of a
// model by date; a user's coefficient file.
//
//   using namespace kelvor::geomag;
//   auto catalogue = Catalogue::Open(std::string(InstalledDataDirectory()));
//   for (const auto& m : catalogue->Models()) std::cout << m.key << '\n';  // IGRF14, WMM2010, ...
//
// A catalogue is opened once from an explicit data directory, is immutable to its users and is
// safe to share between threads: each model is read and checked the first time any thread needs
// it, once.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor/export.h"

namespace kelvor::geomag {

// What can be computed at a point: the elements, their yearly changes, their one-sigma
// uncertainties, and what the point's answer carries beside them.
enum class Quantity {
  kDeclination,
  kInclination,
  kTotalIntensity,
  kHorizontalIntensity,
  kNorth,
  kEast,
  kDown,
  kGridVariation,
  kDeclinationRate,
  kInclinationRate,
  kTotalIntensityRate,
  kHorizontalIntensityRate,
  kNorthRate,
  kEastRate,
  kDownRate,
  kGridVariationRate,
  kDeclinationUncertainty,
  kInclinationUncertainty,
  kTotalIntensityUncertainty,
  kHorizontalIntensityUncertainty,
  kNorthUncertainty,
  kEastUncertainty,
  kDownUncertainty,
  kGeoidHeight,
  kGeomagneticLatitude,
  kGeomagneticLongitude,
};

// A quantity as people and files name it. The names are the keys of Kelvor's JSON output.
struct QuantityDescription {
  Quantity quantity;        // the quantity described
  std::string_view name;    // "declination", "north_rate", "declination_uncertainty"
  std::string_view label;   // "Declination", for people
  std::string_view symbol;  // "D", "Xdot", "sD" (the published test tables' column names)
  std::string_view unit;    // "deg", "nT", "deg/yr", "nT/yr", "m"
  std::string_view sense;   // "east positive"; empty when none applies
  bool rate;                // a yearly change
  bool uncertainty;         // a one-sigma uncertainty: only models with an error model have it
  bool wraps;               // an angle taken into (-180, 180] that jumps by 360 near the poles
};

// Every quantity, in the order of Quantity.
KELVOR_API std::span<const QuantityDescription> Quantities();
// The quantity of that name ("declination"), or nullopt.
KELVOR_API std::optional<Quantity> FindQuantity(std::string_view name);
// The description of a quantity: Quantities()[quantity].
KELVOR_API const QuantityDescription& Describe(Quantity quantity);

// A model as results name it.
struct ModelSummary {
  std::string key;               // as a choice names it: "WMM2025"; the path of a user's file
  std::string name;              // from the file's header: "WMM-2025", "IGRF-14"
  double epoch_year = 0;         // decimal year; of the snapshot a date is computed from
  double valid_from_year = 0;    // decimal year
  double valid_until_year = 0;   // decimal year, not included (IGRF-14: 2030.0 included)
  int degree = 0;                // of the main field
  bool has_uncertainty = false;  // a published error model
  bool automatic = false;        // chosen by date by the automatic choice
  bool high_resolution = false;  // chosen by date by the automatic high-resolution choice
};

// Which model computes a date.
struct ModelChoice {
  // How the model is chosen.
  enum class Kind {
    kAutomatic,                // IGRF-14 before 2010, the WMM of the date from 2010 on
    kAutomaticHighResolution,  // WMMHR-2025 for 2025.0 to 2030.0, kAutomatic's choice otherwise
    kNamed,                    // one shipped model for every date (name: its key, any case)
    kFile,                     // a user's coefficient file (COF or SHC) for every date
  } kind = Kind::kAutomatic;
  std::string name_or_path;  // kNamed: the model's key; kFile: the file's path; else empty

  // The model of each date: IGRF-14 before 2010, the WMM of the date from 2010 on.
  static ModelChoice Automatic() { return {}; }
  // One shipped model for every date: its key ("WMM2020"), any case.
  static ModelChoice Named(std::string key) { return {Kind::kNamed, std::move(key)}; }
  // A user's coefficient file (COF or SHC) for every date.
  static ModelChoice File(std::string path) { return {Kind::kFile, std::move(path)}; }
  // "auto", "auto-hr" or a shipped model's key, any case; kInvalidArgument otherwise.
  KELVOR_API static ModelChoice Parse(std::string_view text);
};

// The shipped models of one data directory, opened with Open and shared (see the top of this
// file). Immutable to its users; safe to use from many threads at once.
class KELVOR_API Catalogue {
 public:
  // The models in data_directory (see InstalledDataDirectory in kelvor/version.h: models/ beside
  // the geoid grid EGM9615.BIN). Throws kDataFile when the directory or its models/ cannot be read.
  // Nothing else is read until it is needed.
  static std::shared_ptr<const Catalogue> Open(const std::string& data_directory);

  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // The directory it was opened from, with a trailing '/'.
  const std::string& DataDirectory() const;

  // The shipped models in order of epoch (no file is read).
  std::vector<ModelSummary> Models() const;

  // The model a choice takes on a date, read and checked if this is its first use. Throws
  // kOutOfRange for a date the choice has no model for, kInvalidArgument for an unknown name,
  // kDataFile for a file that is missing or fails its digest or self-check.
  ModelSummary ModelOn(const ModelChoice& choice, double decimal_year) const;

  // The EGM96 geoid height, metres above the WGS 84 ellipsoid, at a place (bilinear in the 15'
  // grid). Throws kOutOfRange off the globe, kDataFile for a missing or damaged grid.
  double GeoidHeight_m(double latitude_deg, double longitude_deg) const;

  struct Impl;
  const Impl& impl() const { return *m_impl; }

 private:
  explicit Catalogue(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kelvor::geomag
