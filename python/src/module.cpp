// kelvor._kelvor: the compiled half of the Python module. It computes columns of points with
// libkelvor's ComputeColumns, chunk by chunk, without the GIL, on the library's threads; turns
// calendar days into the library's decimal years; and answers the smaller questions (poles, the
// geoid, UTM, date ranges, grid axes, a user's model file) with the library's functions. The
// Python half (kelvor/__init__.py) reads the arguments, broadcasts them and shapes the results.
//
// Every error reaches Python as kelvor.Error or one of its subclasses (kelvor/_errors.py), with
// the library's stable code; a point's error also carries the point's index.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "geomag/date_steps.h"
#include "geomag/grid_axes.h"
#include "geomag/model_catalogue.h"
#include "geomag/shipped_models.h"
#include "kelvor/bearing.h"
#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "kelvor/geodesy.h"
#include "kelvor/grid.h"
#include "kelvor/version.h"
#include "text/parse.h"

namespace py = pybind11;
namespace kg = kelvor::geomag;

namespace {

// ---- Errors ----

// A point that cannot be answered: the library's error, the point's index in the flattened
// input, and which input it lies in ("date", "latitude", "longitude", "height" or "") so that
// Python can raise DateOutOfRange, HeightOutOfRange, ...
struct PointFailure {
  kg::ErrorKind kind;
  std::string message;
  std::size_t index;
  std::string input;
};

// A whole call's error that lies in one input (the date of a grid, say): the library's error
// and which input, so that Python raises DateOutOfRange, ...
struct InputFailure {
  kg::ErrorKind kind;
  std::string message;
  std::string input;
};

// The exception Python raises for a library error: kelvor._errors.from_library builds it.
void RaiseInPython(std::string_view code, const std::string& message, py::object index,
                   const std::string& input) {
  py::object make = py::module_::import("kelvor._errors").attr("from_library");
  py::object error = make(py::str(std::string(code)), py::str(message), index, py::str(input));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

// ---- The catalogue of each data directory, opened once per process ----

std::shared_ptr<const kg::Catalogue> CatalogueAt(const std::string& directory) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const kg::Catalogue>> opened;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = opened[directory];
  if (!slot) slot = kg::Catalogue::Open(directory);
  return slot;
}

// A choice as Python names it: "auto", "auto-hr", a shipped model's key, or a file's path.
kg::ModelChoice ChoiceOf(const std::string& model, bool is_file) {
  return is_file ? kg::ModelChoice::File(model) : kg::ModelChoice::Parse(model);
}

bool Automatic(const kg::ModelChoice& choice) {
  return choice.kind == kg::ModelChoice::Kind::kAutomatic ||
         choice.kind == kg::ModelChoice::Kind::kAutomaticHighResolution;
}

// ---- Columns of any shape and strides ----

// A float64 array broadcast to the call's shape (a view: strides of 0 along broadcast axes).
class Strided {
 public:
  explicit Strided(const py::array& a) : m_array(a) {
    if (!py::isinstance<py::array_t<double>>(a))
      throw py::type_error("internal: an input column is not native float64");
    m_base = static_cast<const char*>(a.data());
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
      m_shape.push_back(a.shape(d));
      m_strides.push_back(a.strides(d));
    }
    m_size = static_cast<std::size_t>(a.size());
    m_constant = true;
    m_contiguous = true;
    py::ssize_t expected = sizeof(double);
    for (std::size_t d = m_shape.size(); d-- > 0;) {
      if (m_shape[d] > 1) {
        if (m_strides[d] != 0) m_constant = false;
        if (m_strides[d] != expected) m_contiguous = false;
      }
      expected *= m_shape[d];
    }
  }

  std::size_t size() const { return m_size; }
  const std::vector<py::ssize_t>& shape() const { return m_shape; }

  // The value at a flat (C-order) index.
  double At(std::size_t flat) const {
    const char* p = m_base;
    for (std::size_t d = m_shape.size(); d-- > 0;) {
      const auto extent = static_cast<std::size_t>(m_shape[d]);
      p += static_cast<py::ssize_t>(flat % extent) * m_strides[d];
      flat /= extent;
    }
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  // The values of points [start, start + count) as a span: one value every point shares, the
  // array's own memory, or a copy gathered into buffer.
  std::span<const double> Chunk(std::size_t start, std::size_t count,
                                std::vector<double>& buffer) const {
    if (m_constant) return {reinterpret_cast<const double*>(m_base), 1};
    if (m_contiguous) return {reinterpret_cast<const double*>(m_base) + start, count};
    buffer.resize(count);
    const std::size_t nd = m_shape.size();
    std::vector<py::ssize_t> index(nd);
    std::size_t rest = start;
    const char* p = m_base;
    for (std::size_t d = nd; d-- > 0;) {
      index[d] = static_cast<py::ssize_t>(rest % static_cast<std::size_t>(m_shape[d]));
      rest /= static_cast<std::size_t>(m_shape[d]);
      p += index[d] * m_strides[d];
    }
    for (std::size_t k = 0; k < count; ++k) {
      std::memcpy(&buffer[k], p, sizeof(double));
      // The next index in C order.
      std::size_t d = nd - 1;
      ++index[d];
      p += m_strides[d];
      while (index[d] == m_shape[d] && d > 0) {
        p -= m_strides[d] * m_shape[d];
        index[d] = 0;
        --d;
        ++index[d];
        p += m_strides[d];
      }
    }
    return {buffer.data(), count};
  }

 private:
  py::array m_array;  // keeps the memory alive
  const char* m_base = nullptr;
  std::vector<py::ssize_t> m_shape, m_strides;
  std::size_t m_size = 0;
  bool m_constant = false, m_contiguous = false;
};

// Which input a point's out-of-range error lies in, checked in the order the library checks
// them (the date first, then latitude, longitude and height), against the ranges field.h
// documents. It chooses the exception's class only; the message is the library's.
std::string OutOfRangeInput(const kg::ModelChoice& choice, double lat, double lon, double h,
                            double year) {
  if (!(year >= 1 && year < 10000) || (Automatic(choice) && year < 1900)) return "date";
  if (!(lat >= -90 && lat <= 90)) return "latitude";
  if (!(lon >= -180 && lon <= 360)) return "longitude";
  if (!(h >= -1e6 && h <= 1e8)) return "height";
  return "";
}

// Points computed per chunk and thread: a chunk's copies of broadcast inputs stay small, and
// between chunks the GIL is taken back to see Ctrl-C.
constexpr std::size_t kChunkPerThread = 65536;

py::tuple Compute(const std::string& data_dir, const std::string& model, bool model_is_file,
                  const py::array& lat, const py::array& lon, const py::array& height,
                  const py::array& year, bool ellipsoid, const std::vector<std::string>& names,
                  unsigned threads, bool mask, bool want_model) {
  const Strided columns[4] = {Strided(lat), Strided(lon), Strided(height), Strided(year)};
  const std::vector<py::ssize_t> shape = columns[0].shape();
  for (const Strided& c : columns)
    if (c.shape() != shape) throw py::value_error("internal: input columns of unequal shapes");
  const std::size_t n = columns[0].size();

  std::vector<kg::Quantity> quantities;
  for (const std::string& name : names) {
    const auto q = kg::FindQuantity(name);
    if (!q) throw kg::Error(kg::ErrorKind::kInvalidArgument, "unknown element \"" + name + "\"");
    quantities.push_back(*q);
  }
  const kg::ModelChoice choice = ChoiceOf(model, model_is_file);
  const std::shared_ptr<const kg::Catalogue> catalogue = CatalogueAt(data_dir);

  py::dict out;
  std::vector<double*> targets;
  for (std::size_t k = 0; k < names.size(); ++k) {
    py::array_t<double> a(shape);
    targets.push_back(a.mutable_data());
    out[py::str(names[k])] = a;
  }
  py::object model_index = py::none();
  std::int16_t* model_target = nullptr;
  if (want_model) {
    py::array_t<std::int16_t> a(shape);
    model_target = a.mutable_data();
    model_index = a;
  }

  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned used = threads == 0 ? hardware : threads;
  const std::size_t chunk = kChunkPerThread * std::min(used, 64u);
  kg::ColumnOptions options;
  options.threads = used;
  options.on_error = kg::ColumnOptions::OnError::kMask;
  std::vector<double> buffers[4];
  std::vector<PointFailure> failures;
  std::vector<kg::ColumnOutput> outputs(quantities.size());

  for (std::size_t start = 0; start < n; start += chunk) {
    const std::size_t count = std::min(chunk, n - start);
    kg::ColumnInput input;
    input.latitude_deg = columns[0].Chunk(start, count, buffers[0]);
    input.longitude_deg = columns[1].Chunk(start, count, buffers[1]);
    input.height_m = columns[2].Chunk(start, count, buffers[2]);
    input.decimal_year = columns[3].Chunk(start, count, buffers[3]);
    input.height_reference =
        ellipsoid ? kg::HeightReference::kEllipsoid : kg::HeightReference::kMeanSeaLevel;
    for (std::size_t k = 0; k < quantities.size(); ++k)
      outputs[k] = {quantities[k], {targets[k] + start, count}};
    options.model_index = model_target ? std::span<std::int16_t>(model_target + start, count)
                                       : std::span<std::int16_t>{};
    kg::ColumnReport report;
    {
      py::gil_scoped_release release;
      report = kg::ComputeColumns(catalogue, choice, input, outputs, options);
    }
    for (kg::ColumnFailure& f : report.failures) {
      const std::size_t i = start + f.index;
      std::string what;
      if (f.kind == kg::ErrorKind::kOutOfRange)
        what = OutOfRangeInput(choice, columns[0].At(i), columns[1].At(i), columns[2].At(i),
                               columns[3].At(i));
      failures.push_back({f.kind, std::move(f.message), i, std::move(what)});
      if (!mask) throw failures.front();
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

  py::list failure_list;
  for (const PointFailure& f : failures)
    failure_list.append(
        py::make_tuple(f.index, std::string(kg::ErrorCode(f.kind)), f.message, f.input));
  return py::make_tuple(out, model_index, failure_list);
}

// ---- Dates ----

// The decimal years of days counted from 1970-01-01 (numpy's datetime64[D]) plus a fraction of
// the day: the library's decimal year of the calendar date, and the time of day as that fraction
// of one day of that year.
py::array_t<double> DecimalYearsOfDays(
    const py::array_t<std::int64_t, py::array::c_style>& day_counts,
    const py::array_t<double, py::array::c_style>& fraction) {
  if (fraction.size() != day_counts.size())
    throw py::value_error("internal: days and their fractions of unequal sizes");
  std::vector<py::ssize_t> shape(day_counts.shape(), day_counts.shape() + day_counts.ndim());
  py::array_t<double> years(shape);
  const std::int64_t* d = day_counts.data();
  const double* f = fraction.data();
  double* y = years.mutable_data();
  const auto n = static_cast<std::size_t>(day_counts.size());
  for (std::size_t i = 0; i < n; ++i) {
    namespace chrono = std::chrono;
    // Beyond years 1..9999 the library refuses the date; keep the day count in range of
    // year_month_day's arithmetic first.
    constexpr std::int64_t kLimit = 4'000'000;
    if (d[i] < -kLimit || d[i] > kLimit)
      throw PointFailure{kg::ErrorKind::kOutOfRange, "the date is outside the years 1 to 9999", i,
                         "date"};
    const chrono::year_month_day ymd{chrono::sys_days{chrono::days{d[i]}}};
    const kg::CalendarDate date{static_cast<int>(ymd.year()),
                                static_cast<int>(unsigned(ymd.month())),
                                static_cast<int>(unsigned(ymd.day()))};
    if (date.year < 1 || date.year > 9999)
      throw PointFailure{kg::ErrorKind::kOutOfRange,
                         "the date " + std::to_string(date.year) + "-" +
                             std::to_string(date.month) + "-" + std::to_string(date.day) +
                             " is outside the years 1 to 9999",
                         i, "date"};
    try {
      y[i] = kg::DecimalYearOf(date) + f[i] / (kg::IsLeapYear(date.year) ? 366.0 : 365.0);
    } catch (const kg::Error& e) {
      throw PointFailure{e.kind(), e.what(), i, "date"};
    }
  }
  return years;
}

double DecimalYearOfDate(int year, int month, int day) {
  return kg::DecimalYearOf({year, month, day});
}

// The dates from `from` to `to` by a step of text ("30d", "6m", "10y"), at most limit.
std::vector<std::tuple<int, int, int>> DateRangeOf(std::tuple<int, int, int> from,
                                                   std::tuple<int, int, int> to,
                                                   const std::string& step_text,
                                                   std::size_t limit) {
  kg::DateStep step;
  std::string error;
  if (!kg::ParseDateStep(step_text, step, error))
    throw kg::Error(kg::ErrorKind::kInvalidArgument, error);
  const kg::CalendarDate a{std::get<0>(from), std::get<1>(from), std::get<2>(from)};
  const kg::CalendarDate b{std::get<0>(to), std::get<1>(to), std::get<2>(to)};
  std::vector<std::tuple<int, int, int>> dates;
  for (const kg::CalendarDate& d : kg::DateRange(a, b, step, limit))
    dates.emplace_back(d.year, d.month, d.day);
  return dates;
}

// ---- Grid axes ----

// The region "W/E/S/N" as the library reads it, and the grid's axes.
kg::GridAxes AxesOf(const std::string& region_text, double step, kelvor::text::Region& region) {
  const kelvor::text::RegionResult parsed = kelvor::text::ParseRegion(region_text);
  if (!parsed.ok()) {
    // A bound off the globe is out of range; a malformed region or one whose sides are in the
    // wrong order is an invalid argument.
    const kelvor::text::Region& r = parsed.region;
    const bool off = !parsed.malformed &&
                     (!(r.west >= -180 && r.west <= 360) || !(r.east >= -180 && r.east <= 360) ||
                      !(r.south >= -90 && r.south <= 90) || !(r.north >= -90 && r.north <= 90));
    throw kg::Error(off ? kg::ErrorKind::kOutOfRange : kg::ErrorKind::kInvalidArgument,
                    parsed.error);
  }
  region = parsed.region;
  std::string error;
  kg::GridAxes axes;
  if (!kg::RegionHoldsStep(region, step, error) || !kg::GridAxesOf(region, step, axes, error))
    throw kg::Error(kg::ErrorKind::kInvalidArgument, error);
  return axes;
}

py::dict SummaryDict(const kg::ModelSummary& m);

// The grid of libkelvor's ComputeGrid: the nodes' latitudes (north to south) and longitudes
// (west to east), one (rows, columns) array per quantity, the model and the warnings. Rows are
// written straight into the arrays; Ctrl-C stops the grid between rows.
py::tuple Grid(const std::string& data_dir, const std::string& region_text, double step,
               double height, bool ellipsoid, double year, const std::string& model,
               bool model_is_file, const std::vector<std::string>& names, unsigned threads) {
  kelvor::text::Region region;
  const kg::GridAxes axes = AxesOf(region_text, step, region);
  kg::GridRequest request;
  request.west_deg = region.west;
  request.east_deg = region.east;
  request.south_deg = region.south;
  request.north_deg = region.north;
  request.step_deg = step;
  request.height_m = height;
  request.height_reference =
      ellipsoid ? kg::HeightReference::kEllipsoid : kg::HeightReference::kMeanSeaLevel;
  request.decimal_year = year;
  request.model = ChoiceOf(model, model_is_file);
  request.quantities.clear();
  for (const std::string& name : names) {
    const auto q = kg::FindQuantity(name);
    if (!q) throw kg::Error(kg::ErrorKind::kInvalidArgument, "unknown element \"" + name + "\"");
    request.quantities.push_back(*q);
  }
  request.threads = threads;
  const auto catalogue = CatalogueAt(data_dir);
  const auto rows = static_cast<std::size_t>(axes.rows);
  const auto columns = static_cast<std::size_t>(axes.columns);
  py::array_t<double> lats(axes.rows), lons(axes.columns);
  std::vector<double*> targets;
  py::dict out;
  for (const std::string& name : names) {
    py::array_t<double> a({rows, columns});
    targets.push_back(a.mutable_data());
    out[py::str(name)] = a;
  }
  double* lat = lats.mutable_data();
  double* lon = lons.mutable_data();
  const std::size_t nq = targets.size();
  bool interrupted = false;
  kg::GridSummary summary;
  try {
    py::gil_scoped_release release;
    summary = kg::ComputeGrid(catalogue, request, [&](const kg::GridRow& row) {
      const auto r = static_cast<std::size_t>(row.row);
      if (r >= rows || row.longitude_deg.size() != columns) return false;
      lat[r] = row.latitude_deg;
      if (r == 0) std::copy(row.longitude_deg.begin(), row.longitude_deg.end(), lon);
      for (std::size_t q = 0; q < nq; ++q) {
        double* target = targets[q] + r * columns;
        for (std::size_t i = 0; i < columns; ++i) target[i] = row.values[i * nq + q];
      }
      if (r % 16 == 15) {
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) {
          interrupted = true;
          return false;
        }
      }
      return true;
    });
  } catch (const kg::Error& e) {
    if (interrupted) throw py::error_already_set();
    if (e.kind() == kg::ErrorKind::kOutOfRange)
      if (std::string what = OutOfRangeInput(request.model, 0, 0, height, year); !what.empty())
        throw InputFailure{e.kind(), e.what(), what};
    throw;
  }
  if (summary.rows != axes.rows || summary.columns != axes.columns)
    throw kg::Error(kg::ErrorKind::kInvalidArgument, "internal: the grid's axes disagree");
  return py::make_tuple(lats, lons, out, SummaryDict(summary.model), summary.warnings);
}

// ---- Models ----

py::dict SummaryDict(const kg::ModelSummary& m) {
  py::dict d;
  d["key"] = m.key;
  d["name"] = m.name;
  d["epoch"] = m.epoch_year;
  d["valid_from"] = m.valid_from_year;
  d["valid_until"] = m.valid_until_year;
  d["degree"] = m.degree;
  d["has_uncertainty"] = m.has_uncertainty;
  d["automatic"] = m.automatic;
  d["high_resolution"] = m.high_resolution;
  return d;
}

py::list Models(const std::string& data_dir, bool check) {
  const auto catalogue = CatalogueAt(data_dir);
  py::list table;
  for (const kg::ModelSummary& m : catalogue->Models()) {
    py::dict d = SummaryDict(m);
    if (check) {
      try {
        catalogue->ModelOn(kg::ModelChoice::Named(m.key), m.epoch_year);
        d["self_check"] = "passed";
      } catch (const kg::Error& e) {
        d["self_check"] = std::string(e.what());
      }
    }
    table.append(d);
  }
  return table;
}

// A user's coefficient file read and checked (the format, and its test values when given).
py::dict CheckModelFile(const std::string& data_dir, const std::string& path,
                        const std::string& test_values) {
  const auto catalogue = CatalogueAt(data_dir);
  kg::CatalogueChoice choice;
  choice.kind = kg::CatalogueChoice::Kind::kFile;
  choice.path = path;
  kg::ModelCatalogue models(catalogue->DataDirectory(), choice);
  std::string error;
  const kg::ModelCatalogue::Selection* selection = models.Select(2000.0, error);
  if (selection == nullptr) throw kg::Error(kg::ErrorKind::kDataFile, error);
  const kg::ModelSummary summary = catalogue->ModelOn(kg::ModelChoice::File(path), 2000.0);
  py::dict d = SummaryDict(summary);
  d["self_check"] = py::none();
  d["test_points"] = 0;
  d["test_values"] = 0;
  if (!test_values.empty()) {
    kg::TestValues table;
    if (!kg::ReadTestValues(test_values, table, error))
      throw kg::Error(kg::ErrorKind::kDataFile, error);
    const kg::SelfCheck check = kg::CheckModel(*selection->evaluator, table, path);
    if (!check.ok) throw kg::Error(kg::ErrorKind::kDataFile, check.error);
    d["self_check"] = "passed";
    d["test_points"] = check.points;
    d["test_values"] = check.values;
  }
  return d;
}

py::dict Poles(const std::string& data_dir, const std::string& model, bool is_file, double year) {
  const kg::PoleSet p = kg::PolesOn(*CatalogueAt(data_dir), ChoiceOf(model, is_file), year);
  auto pair = [](const kg::PoleLocation& l) {
    return py::make_tuple(l.latitude_deg, l.longitude_deg);
  };
  py::dict d;
  d["north_dip_pole"] = pair(p.north_dip);
  d["south_dip_pole"] = pair(p.south_dip);
  d["north_geomagnetic_pole"] = pair(p.north_geomagnetic);
  d["south_geomagnetic_pole"] = pair(p.south_geomagnetic);
  d["model"] = SummaryDict(p.model);
  d["decimal_year"] = year;
  return d;
}

// ---- Functions of a place, over arrays ----

py::array_t<double> GeoidHeights(const std::string& data_dir, const py::array& lat,
                                 const py::array& lon) {
  const Strided la(lat), lo(lon);
  const auto catalogue = CatalogueAt(data_dir);
  py::array_t<double> out(la.shape());
  double* o = out.mutable_data();
  std::optional<PointFailure> failure;
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < la.size(); ++i) {
      const double a = la.At(i), b = lo.At(i);
      try {
        o[i] = catalogue->GeoidHeight_m(a, b);
      } catch (const kg::Error& e) {
        std::string what;
        if (e.kind() == kg::ErrorKind::kOutOfRange)
          what = !(a >= -90 && a <= 90) ? "latitude" : !(b >= -180 && b <= 360) ? "longitude" : "";
        failure = PointFailure{e.kind(), e.what(), i, what};
        break;
      }
    }
  }
  if (failure) throw *failure;
  return out;
}

py::dict Utm(const py::array& lat, const py::array& lon) {
  const Strided la(lat), lo(lon);
  const auto& shape = la.shape();
  py::array_t<std::int32_t> zone(shape);
  py::array_t<char> hemisphere(shape);  // 'N' or 'S', shown as bytes of dtype S1
  py::array_t<double> easting(shape), northing(shape), meridian(shape), convergence(shape),
      scale(shape);
  std::optional<PointFailure> failure;
  {
    auto* z = zone.mutable_data();
    auto* h = hemisphere.mutable_data();
    auto *e = easting.mutable_data(), *nn = northing.mutable_data(), *m = meridian.mutable_data(),
         *c = convergence.mutable_data(), *s = scale.mutable_data();
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < la.size(); ++i) {
      const double a = la.At(i), b = lo.At(i);
      try {
        const kg::UtmPosition u = kg::UtmOf(a, b);
        z[i] = u.zone;
        h[i] = u.hemisphere;
        e[i] = u.easting_m;
        nn[i] = u.northing_m;
        m[i] = u.central_meridian_deg;
        c[i] = u.convergence_deg;
        s[i] = u.point_scale;
      } catch (const kg::Error& err) {
        std::string what;
        if (err.kind() == kg::ErrorKind::kOutOfRange)
          what = !(a >= -80 && a <= 84) ? "latitude" : "longitude";
        failure = PointFailure{err.kind(), err.what(), i, what};
        break;
      }
    }
  }
  if (failure) throw *failure;
  py::dict d;
  d["zone"] = zone;
  d["hemisphere"] = hemisphere;
  d["easting"] = easting;
  d["northing"] = northing;
  d["central_meridian"] = meridian;
  d["convergence"] = convergence;
  d["point_scale"] = scale;
  return d;
}

// The bearings taken on one date carried to another (all arrays of one shape; an uncertainty of
// NaN is none claimed; equal model numbers are one model), as CarryBearingAt carries one.
py::dict Carry(const py::array& bearing, const py::array& year_then, const py::array& d_then,
               const py::array& s_then, const py::array& m_then, const py::array& year_now,
               const py::array& d_now, const py::array& s_now, const py::array& m_now) {
  const Strided b(bearing), yt(year_then), dt(d_then), st(s_then), mt(m_then), yn(year_now),
      dn(d_now), sn(s_now), mn(m_now);
  py::array_t<double> true_bearing(b.shape()), magnetic(b.shape()), true_sigma(b.shape()),
      magnetic_sigma(b.shape());
  double *t = true_bearing.mutable_data(), *m = magnetic.mutable_data(),
         *ts = true_sigma.mutable_data(), *ms = magnetic_sigma.mutable_data();
  auto sigma = [](double v) { return std::isnan(v) ? std::optional<double>{} : std::optional(v); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < b.size(); ++i) {
    try {
      const kg::CarriedBearing c = kg::CarryBearing(
          b.At(i), {yt.At(i), dt.At(i), sigma(st.At(i)), std::to_string(mt.At(i))},
          {yn.At(i), dn.At(i), sigma(sn.At(i)), std::to_string(mn.At(i))}, kg::kModelSpanYears);
      t[i] = c.true_bearing_deg;
      m[i] = c.magnetic_bearing_deg;
      ts[i] = c.true_bearing_uncertainty_deg.value_or(nan);
      ms[i] = c.magnetic_bearing_uncertainty_deg.value_or(nan);
    } catch (const kg::Error& e) {
      throw PointFailure{e.kind(), e.what(), i, ""};
    }
  }
  py::dict d;
  d["true_bearing"] = true_bearing;
  d["magnetic_bearing"] = magnetic;
  d["true_bearing_uncertainty"] = true_sigma;
  d["magnetic_bearing_uncertainty"] = magnetic_sigma;
  return d;
}

py::list QuantityTable() {
  py::list table;
  for (const kg::QuantityDescription& q : kg::Quantities()) {
    py::dict d;
    d["name"] = std::string(q.name);
    d["label"] = std::string(q.label);
    d["symbol"] = std::string(q.symbol);
    d["unit"] = std::string(q.unit);
    d["sense"] = std::string(q.sense);
    d["rate"] = q.rate;
    d["uncertainty"] = q.uncertainty;
    d["wraps"] = q.wraps;
    table.append(d);
  }
  return table;
}

}  // namespace

PYBIND11_MODULE(_kelvor, m) {
  m.doc() = "The compiled part of kelvor: use the functions of the kelvor package.";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const PointFailure& f) {
      RaiseInPython(kg::ErrorCode(f.kind), "point " + std::to_string(f.index) + ": " + f.message,
                    py::int_(f.index), f.input);
    } catch (const InputFailure& f) {
      RaiseInPython(kg::ErrorCode(f.kind), f.message, py::none(), f.input);
    } catch (const kg::Error& e) {
      RaiseInPython(e.code(), e.what(), py::none(), "");
    }
  });
  m.def("compute", &Compute);
  m.def("decimal_years_of_days", &DecimalYearsOfDays);
  m.def("decimal_year_of_date", &DecimalYearOfDate);
  m.def("date_range", &DateRangeOf);
  m.def("grid", &Grid);
  m.def("models", &Models);
  m.def("check_model_file", &CheckModelFile);
  m.def("poles", &Poles);
  m.def("geoid_heights", &GeoidHeights);
  m.def("utm", &Utm);
  m.def("carry", &Carry);
  m.def("quantities", &QuantityTable);
  m.def("installed_data_directory", [] { return std::string(kg::InstalledDataDirectory()); });
  m.def("library_version", [] { return std::string(kg::LibraryVersion()); });
}
