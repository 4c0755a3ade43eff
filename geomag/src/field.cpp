// The field at a place and a date through the public API: one point (Calculator) and columns of
// points (ComputeColumns), both through the one point computation every Kelvor program uses.
#include "kelvor/field.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "catalogue_impl.h"
#include "geomag/elements.h"
#include "kelvor/error.h"

namespace kelvor::geomag {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Why the place cannot be computed as given (not a number), or empty; the ranges are the point
// computation's.
const char* NotFinite(double latitude, double longitude, double height, double year) {
  if (!std::isfinite(latitude)) return "latitude is not a finite number";
  if (!std::isfinite(longitude)) return "longitude is not a finite number";
  if (!std::isfinite(height)) return "height is not a finite number";
  if (!std::isfinite(year)) return "decimal year is not a finite number";
  return nullptr;
}

// One thread's means of computing points: its own evaluators (through a catalogue of the shared
// store) and its own engine for the geoid lookup and the UTM grid.
struct Worker {
  Worker(const Catalogue& catalogue, const CatalogueChoice& choice)
      : models(catalogue.impl().store, choice),
        geodesy(catalogue.DataDirectory(), CWMMCalculator::WithoutDataFiles{}) {}

  // The point, or a failure with its kind; a model that cannot be read throws.
  struct Outcome {
    PointResult result;
    const ModelCatalogue::Selection* model = nullptr;
    ErrorKind kind = ErrorKind::kInvalidArgument;
  };

  Outcome Compute(const Catalogue& catalogue, double latitude, double longitude, double height,
                  HeightRef ref, double year) {
    Outcome out;
    if (!Select(latitude, longitude, height, year, out.model, out.result.error, out.kind))
      return out;
    out.result = ComputePoint(geodesy, Grid(catalogue, ref), *out.model,
                              {latitude, longitude, height, ref, year});
    out.kind = ErrorKind::kOutOfRange;
    return out;
  }

  // The declination alone (and its uncertainty when asked), as Compute gives it to the bit.
  struct DeclinationOutcome {
    DeclinationResult result;
    const ModelCatalogue::Selection* model = nullptr;
    ErrorKind kind = ErrorKind::kInvalidArgument;
  };

  DeclinationOutcome ComputeDeclination(const Catalogue& catalogue, double latitude,
                                        double longitude, double height, HeightRef ref, double year,
                                        bool withUncertainty) {
    DeclinationOutcome out;
    if (!Select(latitude, longitude, height, year, out.model, out.result.error, out.kind))
      return out;
    out.result =
        geomag::ComputeDeclination(geodesy, Grid(catalogue, ref), *out.model,
                                   {latitude, longitude, height, ref, year}, withUncertainty);
    out.kind = ErrorKind::kOutOfRange;
    return out;
  }

  // The model of the point's date into model; false with the error and its kind for input that
  // is not a number or a date no model covers.
  bool Select(double latitude, double longitude, double height, double year,
              const ModelCatalogue::Selection*& model, std::string& error, ErrorKind& kind) {
    if (const char* problem = NotFinite(latitude, longitude, height, year)) {
      error = problem;
      kind = ErrorKind::kInvalidArgument;
      return false;
    }
    if (last != nullptr && year == lastYear) {
      // The date of the point before (columns at one date): its model, already on that date.
      model = last;
      return true;
    }
    const ShippedModel* pick = nullptr;
    if (!PickModel(models.Choice(), year, pick, error)) {
      kind = ErrorKind::kOutOfRange;
      return false;
    }
    model = last = &SelectOrThrow(models, year);
    lastYear = year;
    return true;
  }

  const GeoidGrid& Grid(const Catalogue& catalogue, HeightRef ref) {
    if (ref != HeightRef::kMeanSeaLevel) return geodesy.m_geoid;
    geoid = &catalogue.impl().Geoid();
    return *geoid;
  }

  ModelCatalogue models;
  CWMMCalculator geodesy;
  // The last selection and its date: valid until the next Select of models.
  const ModelCatalogue::Selection* last = nullptr;
  double lastYear = 0;
  // The EGM96 grid, once a point above mean sea level has been looked up in it.
  const GeoidGrid* geoid = nullptr;
};

// The warnings of a result with their codes: the point computation adds them in this order.
}  // namespace

std::vector<Warning> CodedWarnings(const PointResult& r, bool outsideValidity) {
  std::vector<Warning> coded;
  std::size_t next = 0;
  auto take = [&](Warning::Code code) {
    if (next < r.warnings.size()) coded.push_back({code, r.warnings[next++]});
  };
  if (outsideValidity) take(Warning::Code::kOutsideValidity);
  if (r.outside_height_domain) take(Warning::Code::kOutsideHeightDomain);
  const double h = r.elements.horizontal_intensity;
  if (h < kCompassCautionNt)
    take(h < kCompassUnreliableNt ? Warning::Code::kCompassUnreliable
                                  : Warning::Code::kCompassCaution);
  return coded;
}

FieldResult ToFieldResult(const PointResult& r, const ModelSummary& model, bool outsideValidity,
                          const Place& place, double year) {
  FieldResult f;
  const FieldElements& e = r.elements;
  f.values = {e.declination,
              e.inclination,
              e.total_intensity,
              e.horizontal_intensity,
              e.north,
              e.east,
              e.down,
              e.grid_variation,
              e.declination_rate,
              e.inclination_rate,
              e.total_intensity_rate,
              e.horizontal_intensity_rate,
              e.north_rate,
              e.east_rate,
              e.down_rate,
              e.grid_variation_rate};
  if (r.uncertainty) {
    const FieldUncertainty& u = *r.uncertainty;
    f.uncertainty = OneSigma{u.declination, u.inclination, u.f, u.h, u.x, u.y, u.z};
  }
  f.geoid_height_m = r.geoid_height;
  f.ellipsoid_height_m = place.height_m + r.geoid_height;
  using Kind = GridReference::Kind;
  f.grid.kind = r.grid.kind == Kind::kUtm          ? GridNorth::Kind::kUtm
                : r.grid.kind == Kind::kPolarNorth ? GridNorth::Kind::kPolarNorth
                                                   : GridNorth::Kind::kPolarSouth;
  f.grid.utm_zone = r.grid.zone;
  f.grid.hemisphere = r.grid.hemisphere;
  f.grid.convergence_deg = r.grid.convergence;
  f.geomagnetic_latitude_deg = r.geomagnetic.latitude;
  f.geomagnetic_longitude_deg = r.geomagnetic.longitude;
  f.decimal_year = year;
  f.model = model;
  f.warnings = CodedWarnings(r, outsideValidity);
  return f;
}

namespace {

// Where a quantity is in a point's result, found once per call rather than once per point.
struct Accessor {
  Quantity quantity;
  const ElementInfo* element;  // nullptr beyond the elements' table
  std::span<double> values;
};

Accessor AccessorOf(const ColumnOutput& out) {
  const auto index = static_cast<std::size_t>(out.quantity);
  const auto& elements = MappedElements();
  return {out.quantity, index < elements.size() ? &elements[index] : nullptr, out.values};
}

// The value of a quantity in a point's result (NaN for an uncertainty none is claimed for).
double QuantityOf(const Accessor& a, const PointResult& r) {
  if (a.element != nullptr) return ValueOf(*a.element, r);
  switch (a.quantity) {
    case Quantity::kGeoidHeight:
      return r.geoid_height;
    case Quantity::kGeomagneticLatitude:
      return r.geomagnetic.latitude;
    default:
      return r.geomagnetic.longitude;
  }
}

}  // namespace

std::string_view HeightReferenceName(HeightReference reference) {
  return HeightRefName(ToHeightRef(reference));
}

std::string_view WarningCode(Warning::Code code) {
  switch (code) {
    case Warning::Code::kOutsideValidity:
      return "outside_validity";
    case Warning::Code::kOutsideHeightDomain:
      return "outside_height_domain";
    case Warning::Code::kCompassCaution:
      return "compass_caution";
    case Warning::Code::kCompassUnreliable:
      return "compass_unreliable";
  }
  return "unknown";
}

double FieldResult::Value(Quantity q) const {
  const FieldValues& v = values;
  const double sigma[] = {
      uncertainty ? uncertainty->declination_deg : kNaN,
      uncertainty ? uncertainty->inclination_deg : kNaN,
      uncertainty ? uncertainty->total_intensity_nT : kNaN,
      uncertainty ? uncertainty->horizontal_intensity_nT : kNaN,
      uncertainty ? uncertainty->north_nT : kNaN,
      uncertainty ? uncertainty->east_nT : kNaN,
      uncertainty ? uncertainty->down_nT : kNaN,
  };
  switch (q) {
    case Quantity::kDeclination:
      return v.declination_deg;
    case Quantity::kInclination:
      return v.inclination_deg;
    case Quantity::kTotalIntensity:
      return v.total_intensity_nT;
    case Quantity::kHorizontalIntensity:
      return v.horizontal_intensity_nT;
    case Quantity::kNorth:
      return v.north_nT;
    case Quantity::kEast:
      return v.east_nT;
    case Quantity::kDown:
      return v.down_nT;
    case Quantity::kGridVariation:
      return v.grid_variation_deg;
    case Quantity::kDeclinationRate:
      return v.declination_rate_deg_per_yr;
    case Quantity::kInclinationRate:
      return v.inclination_rate_deg_per_yr;
    case Quantity::kTotalIntensityRate:
      return v.total_intensity_rate_nT_per_yr;
    case Quantity::kHorizontalIntensityRate:
      return v.horizontal_intensity_rate_nT_per_yr;
    case Quantity::kNorthRate:
      return v.north_rate_nT_per_yr;
    case Quantity::kEastRate:
      return v.east_rate_nT_per_yr;
    case Quantity::kDownRate:
      return v.down_rate_nT_per_yr;
    case Quantity::kGridVariationRate:
      return v.grid_variation_rate_deg_per_yr;
    case Quantity::kDeclinationUncertainty:
      return sigma[0];
    case Quantity::kInclinationUncertainty:
      return sigma[1];
    case Quantity::kTotalIntensityUncertainty:
      return sigma[2];
    case Quantity::kHorizontalIntensityUncertainty:
      return sigma[3];
    case Quantity::kNorthUncertainty:
      return sigma[4];
    case Quantity::kEastUncertainty:
      return sigma[5];
    case Quantity::kDownUncertainty:
      return sigma[6];
    case Quantity::kGeoidHeight:
      return geoid_height_m;
    case Quantity::kGeomagneticLatitude:
      return geomagnetic_latitude_deg;
    case Quantity::kGeomagneticLongitude:
      return geomagnetic_longitude_deg;
  }
  return kNaN;
}

// ---- Calculator ----

struct Calculator::Impl {
  Impl(std::shared_ptr<const Catalogue> c, const CatalogueChoice& choice)
      : catalogue(std::move(c)), worker(*catalogue, choice) {}
  std::shared_ptr<const Catalogue> catalogue;
  Worker worker;
};

Calculator::Calculator(std::shared_ptr<const Catalogue> catalogue, ModelChoice choice) {
  if (!catalogue) throw Error(ErrorKind::kInvalidArgument, "no catalogue given");
  m_impl = std::make_unique<Impl>(std::move(catalogue), ToCatalogueChoice(choice));
}

Calculator::~Calculator() = default;
Calculator::Calculator(Calculator&&) noexcept = default;
Calculator& Calculator::operator=(Calculator&&) noexcept = default;

const Catalogue& Calculator::catalogue() const {
  return *m_impl->catalogue;
}

FieldResult Calculator::Compute(const Place& place, double decimal_year) {
  Worker::Outcome out =
      m_impl->worker.Compute(*m_impl->catalogue, place.latitude_deg, place.longitude_deg,
                             place.height_m, ToHeightRef(place.height_reference), decimal_year);
  if (!out.result.ok) throw Error(out.kind, out.result.error);
  return ToFieldResult(out.result, Summarize(*out.model), !out.model->warning.empty(), place,
                       decimal_year);
}

ModelSummary Calculator::ModelOn(double decimal_year) {
  return Summarize(SelectOrThrow(m_impl->worker.models, decimal_year));
}

// ---- Columns ----

namespace {

// The value of span s at point i: its own, or the one every point shares.
inline double At(std::span<const double> s, std::size_t i) {
  return s.size() == 1 ? s[0] : s[i];
}

struct Slice {
  std::size_t begin = 0, end = 0;
  std::vector<ColumnFailure> failures;
  std::exception_ptr thrown;
};

// How often a worker looks at the cancel flag and the other workers' first failure.
constexpr std::size_t kCheckEvery = 4096;

}  // namespace

ColumnReport ComputeColumns(const std::shared_ptr<const Catalogue>& catalogue,
                            const ModelChoice& choice, const ColumnInput& input,
                            std::span<const ColumnOutput> outputs, const ColumnOptions& options) {
  if (!catalogue) throw Error(ErrorKind::kInvalidArgument, "no catalogue given");
  const std::pair<const char*, std::span<const double>> spans[] = {
      {"latitude_deg", input.latitude_deg},
      {"longitude_deg", input.longitude_deg},
      {"height_m", input.height_m},
      {"decimal_year", input.decimal_year}};
  std::size_t n = 1;
  bool empty = false;
  for (const auto& [name, s] : spans) {
    if (s.empty()) empty = true;
    if (s.size() > 1) {
      if (n > 1 && s.size() != n)
        throw Error(ErrorKind::kInvalidArgument,
                    std::string(name) + " has " + std::to_string(s.size()) + " values, not " +
                        std::to_string(n) + " (or 1) as the columns before it");
      n = s.size();
    }
  }
  if (empty) {
    for (const auto& [name, s] : spans)
      if (!s.empty())
        throw Error(ErrorKind::kInvalidArgument,
                    std::string("an input column is empty while ") + name + " is not");
    n = 0;
  }
  for (const ColumnOutput& out : outputs) {
    Describe(out.quantity);  // throws for a value outside Quantity
    if (out.values.size() != n)
      throw Error(ErrorKind::kInvalidArgument,
                  "the output " + std::string(Describe(out.quantity).name) + " has room for " +
                      std::to_string(out.values.size()) + " values, not " + std::to_string(n));
  }
  if (!options.model_index.empty() && options.model_index.size() != n)
    throw Error(ErrorKind::kInvalidArgument, "model_index has room for " +
                                                 std::to_string(options.model_index.size()) +
                                                 " values, not " + std::to_string(n));
  const CatalogueChoice internalChoice = ToCatalogueChoice(choice);
  std::vector<Accessor> accessors;
  accessors.reserve(outputs.size());
  for (const ColumnOutput& out : outputs) accessors.push_back(AccessorOf(out));
  ColumnReport report;
  report.points = n;
  if (n == 0) return report;

  // Each shipped model's index in Catalogue::Models(), by name.
  const auto shipped = ShippedModels();
  auto modelIndex = [&](const ModelCatalogue::Selection* s) -> std::int16_t {
    if (s == nullptr || s->shipped == nullptr) return -1;
    return static_cast<std::int16_t>(s->shipped - shipped.data());
  };

  unsigned threads =
      options.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : options.threads;
  // Not more threads than slices of a few thousand points.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, (n + 2047) / 2048));
  threads = std::max(threads, 1u);
  const HeightRef ref = ToHeightRef(input.height_reference);
  // The declination alone, with its uncertainty or without: the field is summed without its
  // yearly change, and nothing else of a point is computed.
  const bool declinationOnly =
      !outputs.empty() && std::all_of(outputs.begin(), outputs.end(), [](const ColumnOutput& o) {
        return o.quantity == Quantity::kDeclination ||
               o.quantity == Quantity::kDeclinationUncertainty;
      });
  const bool withUncertainty = std::any_of(
      outputs.begin(), outputs.end(),
      [](const ColumnOutput& o) { return o.quantity == Quantity::kDeclinationUncertainty; });
  const bool mask = options.on_error == ColumnOptions::OnError::kMask;
  // The lowest index of a failed point under kRaise: workers past it stop.
  std::atomic<std::size_t> firstFailure{n};

  std::vector<Slice> slices(threads);
  for (unsigned t = 0; t < threads; ++t) {
    slices[t].begin = n * t / threads;
    slices[t].end = n * (t + 1) / threads;
  }
  auto run = [&](Slice& slice) {
    try {
      Worker worker(*catalogue, internalChoice);
      for (std::size_t i = slice.begin; i < slice.end; ++i) {
        if ((i - slice.begin) % kCheckEvery == 0) {
          if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
            throw Error(ErrorKind::kCancelled, "the computation was cancelled");
          if (!mask && firstFailure.load(std::memory_order_relaxed) < slice.begin) return;
        }
        // Scattered points wait on memory at each geoid lookup: the next point's cells are
        // asked for while this one is computed.
        if (worker.geoid != nullptr && i + 1 < slice.end)
          PrefetchGeoidCells(*worker.geoid, At(input.latitude_deg, i + 1),
                             At(input.longitude_deg, i + 1));
        // A point that failed: NaN in its cells and its failure; false when the slice stops.
        auto fail = [&](ErrorKind kind, std::string& error) {
          for (const Accessor& a : accessors) a.values[i] = kNaN;
          slice.failures.push_back({i, kind, std::move(error)});
          if (mask) return true;
          std::size_t seen = firstFailure.load();
          while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
          }
          return false;
        };
        if (declinationOnly) {
          Worker::DeclinationOutcome out = worker.ComputeDeclination(
              *catalogue, At(input.latitude_deg, i), At(input.longitude_deg, i),
              At(input.height_m, i), ref, At(input.decimal_year, i), withUncertainty);
          if (!options.model_index.empty())
            options.model_index[i] = out.result.ok ? modelIndex(out.model) : -1;
          if (!out.result.ok) {
            if (!fail(out.kind, out.result.error)) return;
            continue;
          }
          for (const Accessor& a : accessors)
            a.values[i] = a.quantity == Quantity::kDeclination ? out.result.declination
                                                               : out.result.declination_uncertainty;
          continue;
        }
        Worker::Outcome out =
            worker.Compute(*catalogue, At(input.latitude_deg, i), At(input.longitude_deg, i),
                           At(input.height_m, i), ref, At(input.decimal_year, i));
        if (!options.model_index.empty())
          options.model_index[i] = out.result.ok ? modelIndex(out.model) : -1;
        if (!out.result.ok) {
          if (!fail(out.kind, out.result.error)) return;
          continue;
        }
        for (const Accessor& a : accessors) a.values[i] = QuantityOf(a, out.result);
      }
    } catch (...) {
      slice.thrown = std::current_exception();
    }
  };
  if (threads == 1) {
    run(slices[0]);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
      for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, std::ref(slices[t]));
    } catch (const std::system_error&) {
      // Fewer threads than asked: the caller's thread takes the slices no thread was made for.
      for (unsigned t = static_cast<unsigned>(pool.size()) + 1; t < threads; ++t) run(slices[t]);
    }
    run(slices[0]);
    for (std::thread& t : pool) t.join();
  }
  for (const Slice& s : slices)
    if (s.thrown) std::rethrow_exception(s.thrown);
  for (Slice& s : slices)
    for (ColumnFailure& f : s.failures) {
      if (!mask) throw Error(f.kind, "point " + std::to_string(f.index) + ": " + f.message);
      report.failures.push_back(std::move(f));
    }
  return report;
}

}  // namespace kelvor::geomag
