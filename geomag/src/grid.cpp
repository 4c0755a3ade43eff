// The public grid: batches of rows computed on worker threads, each with its own evaluator and
// engine, and handed to the caller's sink in order.
#include "kelvor/grid.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>

#include "catalogue_impl.h"
#include "geomag/grid_nodes.h"
#include "kelvor/error.h"

namespace kelvor::geomag {

namespace {

// The longest row the grid holds whole (per thread, twice over).
constexpr int kMaxColumns = 1'000'000;

// One thread's rows: its evaluator on the grid's date and its engine.
struct RowWorker {
  // Members are initialised in the order they are declared, not the order written here, so models
  // must stay declared before model, whose selection is made from it.
  RowWorker(const Catalogue& catalogue, const CatalogueChoice& choice, double year)
      : models(catalogue.impl().store, choice),
        geodesy(catalogue.DataDirectory(), CWMMCalculator::WithoutDataFiles{}),
        model(&SelectOrThrow(models, year)) {}
  ModelCatalogue models;
  CWMMCalculator geodesy;
  const ModelCatalogue::Selection* model;
  std::vector<GridNode> nodes;
  std::vector<double> values;
  GridNodeCounts counts;
  // Written by the thread that computes the row and read by ComputeGrid after the join, so neither
  // this nor ok needs a lock.
  std::string error;
  bool ok = true;
};

}  // namespace

// Refuses a bad request before any row is computed, then works in batches. The sink runs on the
// calling thread only, with rows in increasing order; when an exception ends the grid midway, the
// rows already handed over stay with the receiver.
GridSummary ComputeGrid(const std::shared_ptr<const Catalogue>& catalogue,
                        const GridRequest& request,
                        const std::function<bool(const GridRow&)>& sink) {
  if (!catalogue) throw Error(ErrorKind::kInvalidArgument, "no catalogue given");
  // Must come before the comparisons of the edges below: a NaN makes each of them false and would
  // pass as a valid region.
  for (double v : {request.west_deg, request.east_deg, request.south_deg, request.north_deg,
                   request.step_deg, request.height_m, request.decimal_year})
    if (!std::isfinite(v))
      throw Error(ErrorKind::kInvalidArgument,
                  "the grid's region, step, height and date must "
                  "be finite numbers");
  const Region region{request.west_deg, request.east_deg, request.south_deg, request.north_deg};
  std::string error;
  if (auto e = RangeError(region.south, Axis::kLatitude); !e.empty())
    throw Error(ErrorKind::kInvalidArgument, e);
  if (auto e = RangeError(region.north, Axis::kLatitude); !e.empty())
    throw Error(ErrorKind::kInvalidArgument, e);
  if (auto e = RangeError(region.west, Axis::kLongitude); !e.empty())
    throw Error(ErrorKind::kInvalidArgument, e);
  if (auto e = RangeError(region.east, Axis::kLongitude); !e.empty())
    throw Error(ErrorKind::kInvalidArgument, e);
  // Equal edges pass. A region across the 180 degree meridian, say west 170 and east -170, is
  // refused here and has to be asked for as two.
  if (region.east < region.west || region.north < region.south)
    throw Error(ErrorKind::kInvalidArgument,
                "the region's east edge is west of its west edge, or its north edge south of "
                "its south edge");
  GridAxes axes;
  if (!GridAxesOf(region, request.step_deg, axes, error))
    throw Error(ErrorKind::kInvalidArgument, error);
  if (axes.columns > kMaxColumns)
    throw Error(ErrorKind::kInvalidArgument,
                "a row of " + std::to_string(axes.columns) + " nodes is longer than the " +
                    std::to_string(kMaxColumns) + " a grid holds whole: compute it in parts");
  if (request.quantities.empty()) throw Error(ErrorKind::kInvalidArgument, "no quantity asked for");
  GridNodeSettings settings;
  const auto& elements = MappedElements();
  // The quantity's enum value is the index into MappedElements, so the two must keep the same
  // order; a value past the end of that list is one the grid does not map.
  for (Quantity q : request.quantities) {
    const auto index = static_cast<std::size_t>(q);
    if (index >= elements.size())
      throw Error(ErrorKind::kInvalidArgument,
                  std::string(Describe(q).name) + " is not a quantity a grid keeps");
    settings.elements.push_back(&elements[index]);
  }
  settings.element = settings.elements.front();
  settings.height = request.height_m;
  settings.height_ref = request.height_reference == HeightReference::kEllipsoid
                            ? HeightRef::kEllipsoid
                            : HeightRef::kMeanSeaLevel;
  if (auto e = HeightRangeError(settings.height); !e.empty())
    throw Error(ErrorKind::kOutOfRange, e);
  const CatalogueChoice choice = ToCatalogueChoice(request.model);
  const ShippedModel* pick = nullptr;
  // Called for its refusal alone, before the cost of building workers; each worker then makes its
  // own selection.
  if (!PickModel(choice, request.decimal_year, pick, error))
    throw Error(ErrorKind::kOutOfRange, error);

  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  unsigned threads =
      request.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : request.threads;
  // A worker without a row would be built for nothing: 16 threads asked for a grid of 5 rows
  // become 5.
  threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(std::max(1, axes.rows)));
  // Held by pointer so that a worker keeps its address while the vector grows. They are built on
  // this thread, where an exception from a constructor reaches the caller.
  std::vector<std::unique_ptr<RowWorker>> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.push_back(std::make_unique<RowWorker>(*catalogue, choice, request.decimal_year));
  // Every worker selected with the same choice and year, so the first one's selection speaks for
  // all in the checks, summary and warnings.
  const ModelCatalogue::Selection& model = *workers.front()->model;
  if (std::string problem = GridModelProblem(settings, model); !problem.empty())
    throw Error(ErrorKind::kInvalidArgument, problem);
  // The catalogue's geoid is asked for only when heights are above mean sea level. All threads
  // share this one reference.
  const GeoidGrid& geoid = settings.height_ref == HeightRef::kMeanSeaLevel
                               ? catalogue->impl().Geoid()
                               : workers.front()->geodesy.m_geoid;

  GridSummary summary;
  summary.rows = axes.rows;
  summary.columns = axes.columns;
  summary.model = Summarize(model);
  std::vector<double> longitudes(static_cast<std::size_t>(axes.columns));
  for (int c = 0; c < axes.columns; ++c)
    longitudes[static_cast<std::size_t>(c)] = axes.Longitude(c);

  // Writes only to its own worker and reads the rest, so different workers may run it at once. A
  // failure is noted in the worker, to be raised later on the calling thread.
  auto computeRow = [&](RowWorker& w, int row) {
    w.error.clear();
    w.ok = ComputeGridNodes(w.geodesy, *w.model, geoid, axes, settings, row, 0, axes.columns,
                            w.nodes, w.values, w.counts, w.error);
  };
  GridNodeCounts counts;
  std::uint64_t nodes = 0;
  // A batch of one row per worker: the workers compute it, then the rows go to the sink in order.
  for (int top = 0; top < axes.rows; top += static_cast<int>(threads)) {
    // Looked at once per batch, so a batch under way is finished first.
    if (request.cancel != nullptr && request.cancel->load())
      throw Error(ErrorKind::kCancelled, "the grid was cancelled");
    // The last batch may be short: 10 rows on 4 threads go as 4, 4 and 2.
    const int batch = std::min<int>(static_cast<int>(threads), axes.rows - top);
    std::vector<std::thread> pool;
    std::exception_ptr thrown;
    // A failed thread start must not leave this scope while pool holds running threads, since
    // destroying a joinable std::thread ends the program. Worker 0 is kept for the calling thread,
    // so t starts at 1. If the start for t = 3 fails in a batch of 4, pool holds two threads and
    // the loop after the join resumes at 3.
    try {
      for (int t = 1; t < batch; ++t)
        pool.emplace_back([&, t] { computeRow(*workers[static_cast<std::size_t>(t)], top + t); });
    } catch (const std::system_error&) {
      thrown = std::current_exception();
    }
    computeRow(*workers.front(), top);
    for (std::thread& t : pool) t.join();
    // The rows no thread could be made for, on this thread.
    for (int t = static_cast<int>(pool.size()) + 1; thrown && t < batch; ++t)
      computeRow(*workers[static_cast<std::size_t>(t)], top + t);
    // No thread is running by now, so throwing is possible. Going in row order also means the
    // first failing row is the one reported, whichever thread finished first.
    for (int t = 0; t < batch; ++t) {
      RowWorker& w = *workers[static_cast<std::size_t>(t)];
      if (!w.ok) throw Error(ErrorKind::kOutOfRange, w.error);
      counts.Add(w.counts);
      // Cleared once added, so that nothing already in the totals is counted again with this
      // worker's next row.
      w.counts = {};
      nodes += w.nodes.size();
      const GridRow row{top + t, axes.Latitude(top + t), longitudes, w.values};
      if (!sink(row)) throw Error(ErrorKind::kCancelled, "the grid was stopped by its receiver");
    }
  }
  summary.caution_nodes = counts.caution;
  summary.unreliable_nodes = counts.unreliable;
  summary.outside_height_nodes = counts.outside_height;
  const std::optional<std::string> validity =
      model.warning.empty() ? std::nullopt : std::optional<std::string>(model.warning);
  // Built after the last batch because the texts draw on the counts of the whole grid.
  summary.warnings = GridWarningTexts(
      validity, GridHeightWarning(settings, model.info.name, counts, nodes), counts, nodes);
  return summary;
}

}  // namespace kelvor::geomag
