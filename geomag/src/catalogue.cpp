// The public catalogue over the library's model store, and the quantities' table.
#include "catalogue_impl.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "geomag/elements.h"
#include "geomag/series.h"
#include "kelvor/error.h"

namespace kelvor::geomag {

namespace {

// The quantities beyond the elements' table: what a point's answer carries beside its field.
constexpr QuantityDescription kExtras[] = {
    {Quantity::kGeoidHeight, "geoid_height", "Geoid height", "N", "m", "above the ellipsoid", false,
     false, false},
    {Quantity::kGeomagneticLatitude, "geomagnetic_latitude", "Geomagnetic latitude", "GMLAT", "deg",
     "north positive", false, false, false},
    {Quantity::kGeomagneticLongitude, "geomagnetic_longitude", "Geomagnetic longitude", "GMLON",
     "deg", "east positive", false, false, false},
};

// Built on the first call and shared from then on; initialization of a function's static is
// thread-safe, and the references and spans handed out stay valid because the table does not
// change afterwards.
const std::vector<QuantityDescription>& QuantityTable() {
  // The elements and their uncertainties come from the one table of elements, in its order,
  // which is the order of Quantity.
  static const std::vector<QuantityDescription> table = [] {
    std::vector<QuantityDescription> list;
    int index = 0;
    for (const ElementInfo& e : MappedElements())
      list.push_back({static_cast<Quantity>(index++), e.name, e.label, e.symbol, e.unit, e.sense,
                      e.IsRate(), e.sigma != nullptr, e.wraps});
    // The extras must follow the elements in the order of Quantity too, since Describe uses a
    // quantity's value as its index into this table.
    for (const QuantityDescription& extra : kExtras) list.push_back(extra);
    return list;
  }();
  return table;
}

// A selection without a shipped entry is keyed by its own name, and is neither automatic nor high
// resolution. The null tests must come before each use of s.shipped.
ModelSummary SummaryOf(const ModelCatalogue::Selection& s) {
  ModelSummary m;
  m.key = s.shipped ? std::string(s.shipped->name) : s.name;
  m.name = s.info.name;
  m.epoch_year = s.info.epoch;
  m.valid_from_year = s.info.valid_from;
  m.valid_until_year = s.info.valid_until;
  m.degree = s.model->Degree();
  m.has_uncertainty = s.error_model != nullptr;
  m.automatic = s.shipped != nullptr && s.shipped->automatic;
  m.high_resolution = s.shipped != nullptr && s.shipped->name == kHighResolutionName;
  return m;
}

}  // namespace

std::span<const QuantityDescription> Quantities() {
  return QuantityTable();
}

// Matches the whole name exactly, case included; an unknown name gives nullopt rather than an
// error.
std::optional<Quantity> FindQuantity(std::string_view name) {
  for (const QuantityDescription& q : QuantityTable())
    if (q.name == name) return q.quantity;
  return std::nullopt;
}

const QuantityDescription& Describe(Quantity quantity) {
  // The enum may hold a value that is not an enumerator, so its index is checked against the table
  // before use.
  const auto index = static_cast<std::size_t>(quantity);
  if (index >= QuantityTable().size())
    throw Error(ErrorKind::kInvalidArgument,
                "quantity " + std::to_string(index) + " is not one of Kelvor's");
  return QuantityTable()[index];
}

// The parser's message becomes the text of the exception. IGRF and the other shipped models both
// end as Named with the shipped name, which ToCatalogueChoice later looks up again to tell them
// apart.
ModelChoice ModelChoice::Parse(std::string_view text) {
  CatalogueChoice choice;
  std::string error;
  if (!ParseCatalogueChoice(text, "", choice, error))
    throw Error(ErrorKind::kInvalidArgument, error);
  switch (choice.kind) {
    case CatalogueChoice::Kind::kAutoHighResolution:
      return {Kind::kAutomaticHighResolution, {}};
    case CatalogueChoice::Kind::kIgrf:
    case CatalogueChoice::Kind::kShipped:
      return Named(std::string(choice.shipped->name));
    default:
      return Automatic();
  }
}

CatalogueChoice ToCatalogueChoice(const ModelChoice& choice) {
  CatalogueChoice c;
  switch (choice.kind) {
    case ModelChoice::Kind::kAutomatic:
      // Returned as constructed, so the default CatalogueChoice has to be the automatic one.
      return c;
    case ModelChoice::Kind::kAutomaticHighResolution:
      c.kind = CatalogueChoice::Kind::kAutoHighResolution;
      return c;
    case ModelChoice::Kind::kNamed: {
      // The lookup happens here so that an unknown name fails before any model is selected. The
      // result keeps this pointer, not a copy of the entry.
      const ShippedModel* shipped = FindShippedModel(choice.name_or_path);
      if (shipped == nullptr)
        throw Error(ErrorKind::kInvalidArgument, "unknown model \"" + Echo(choice.name_or_path) +
                                                     "\"; choose one of " + ShippedModelNames());
      // IGRF has a kind of its own, though it is found in the same table; Models() makes the same
      // distinction.
      c.kind = shipped->name == kIgrfName ? CatalogueChoice::Kind::kIgrf
                                          : CatalogueChoice::Kind::kShipped;
      c.shipped = shipped;
      return c;
    }
    case ModelChoice::Kind::kFile:
      if (choice.name_or_path.empty())
        throw Error(ErrorKind::kInvalidArgument, "no path given for the coefficient file");
      c.kind = CatalogueChoice::Kind::kFile;
      c.path = choice.name_or_path;
      return c;
  }
  // Each case above returns or throws, so this is reached only by a kind that none of them lists.
  throw Error(ErrorKind::kInvalidArgument, "unknown kind of model choice");
}

// Turns a failed selection into an exception, with the kind and message that SelectClassified
// leaves in failure. ModelOn and Models both summarize the returned reference at once, while their
// ModelCatalogue still exists.
const ModelCatalogue::Selection& SelectOrThrow(ModelCatalogue& models, double decimalYear) {
  DatedFailure failure;
  const ModelCatalogue::Selection* selection =
      SelectClassified(models.Choice(), decimalYear, failure,
                       [&](double year, std::string& error) { return models.Select(year, error); });
  if (selection == nullptr) throw Error(failure.kind, failure.message);
  return *selection;
}

ModelSummary Summarize(const ModelCatalogue::Selection& selection) {
  return SummaryOf(selection);
}

// ---- Catalogue ----

const GeoidGrid& Catalogue::Impl::Geoid() const {
  // Concurrent first callers wait here until one of them has opened the grid. A reported failure
  // is stored instead of thrown inside the lambda, which would leave the flag unset; later calls
  // therefore throw the same message without reading the file again.
  std::call_once(geoid_once, [this] {
    std::string error;
    geoid_holder = OpenCalculator({directory, ""}, Needs::kGeoid, error);
    geoid_error = error;
  });
  if (!geoid_holder) throw Error(ErrorKind::kDataFile, geoid_error);
  // The grid belongs to geoid_holder, so the reference is good for as long as this Impl.
  return geoid_holder->m_geoid;
}

Catalogue::Catalogue(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here, where Impl is complete, as destroying a unique_ptr to it requires.
Catalogue::~Catalogue() = default;

std::shared_ptr<const Catalogue> Catalogue::Open(const std::string& data_directory) {
  if (data_directory.empty())
    throw Error(ErrorKind::kInvalidArgument,
                "no data directory given (InstalledDataDirectory() names the installed one)");
  // With an error_code, is_directory returns false on a file system error instead of throwing its
  // own exception, so an unreadable path also ends as kDataFile.
  std::error_code ec;
  const std::filesystem::path models = std::filesystem::path(data_directory) / "models";
  if (!std::filesystem::is_directory(data_directory, ec))
    throw Error(ErrorKind::kDataFile,
                "the data directory " + data_directory + " is not a directory that can be read");
  if (!std::filesystem::is_directory(models, ec))
    throw Error(ErrorKind::kDataFile, "the data directory " + data_directory +
                                          " has no models/ directory: it is not Kelvor's");
  auto impl = std::make_unique<Impl>();
  impl->directory = data_directory;
  // The store is given this string next, so the slash has to be in place first. back() is valid
  // because an empty path was refused above.
  if (impl->directory.back() != '/') impl->directory += '/';
  impl->store = std::make_shared<ModelStore>(impl->directory);
  return std::shared_ptr<const Catalogue>(new Catalogue(std::move(impl)));
}

const std::string& Catalogue::DataDirectory() const {
  return m_impl->directory;
}

// Selects each shipped model at its own epoch and summarizes it. If one cannot be selected the
// whole call throws, so there is no partial list.
std::vector<ModelSummary> Catalogue::Models() const {
  std::vector<ModelSummary> list;
  for (const ShippedModel& shipped : ShippedModels()) {
    CatalogueChoice choice;
    choice.kind =
        shipped.name == kIgrfName ? CatalogueChoice::Kind::kIgrf : CatalogueChoice::Kind::kShipped;
    choice.shipped = &shipped;
    ModelCatalogue models(m_impl->store, choice);
    list.push_back(SummaryOf(SelectOrThrow(models, shipped.epoch)));
  }
  return list;
}

ModelSummary Catalogue::ModelOn(const ModelChoice& choice, double decimal_year) const {
  // A ModelCatalogue is made for each call, so one call's choice and selection do not carry over
  // to the next; the store is what the calls share.
  ModelCatalogue models(m_impl->store, ToCatalogueChoice(choice));
  return SummaryOf(SelectOrThrow(models, decimal_year));
}

// The arguments are checked before the grid is asked for, so a bad point fails without causing the
// first read of the grid. NaN and infinities are kInvalidArgument, finite values out of range
// kOutOfRange.
double Catalogue::GeoidHeight_m(double latitude_deg, double longitude_deg) const {
  if (!std::isfinite(latitude_deg) || !std::isfinite(longitude_deg))
    throw Error(ErrorKind::kInvalidArgument, "latitude and longitude must be finite numbers");
  if (auto e = RangeError(latitude_deg, Axis::kLatitude); !e.empty())
    throw Error(ErrorKind::kOutOfRange, e);
  if (auto e = RangeError(longitude_deg, Axis::kLongitude); !e.empty())
    throw Error(ErrorKind::kOutOfRange, e);
  const GeoidGrid& grid = m_impl->Geoid();
  // A calculator for this call alone, made without data files because the grid is passed to it
  // from the shared holder.
  CWMMCalculator geodesy(m_impl->directory, CWMMCalculator::WithoutDataFiles{});
  double height = 0;
  // The longitude is normalized only here, after its range check, so that the check and its
  // message concern the caller's own value.
  if (!geodesy.WMM_GetGeoidHeight(latitude_deg, NormalizeLongitude(longitude_deg), height, grid))
    throw Error(ErrorKind::kOutOfRange, "no geoid height at this point");
  return height;
}

}  // namespace kelvor::geomag
