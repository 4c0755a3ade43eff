#include "gis/raster.h"

#include "core/library.h"
#include "text/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kelvor::cli {

namespace {

// GDAL's driver and creation options. GeoTIFF: strips (rows arrive in order), deflated with the
// floating-point predictor, BigTIFF when a classic TIFF's 4 GiB could be exceeded. NetCDF: the
// netCDF-4 format, whose variables have no practical size limit (the classic format's stop at
// 2 GiB to 4 GiB), deflated.
const char* DriverOf(RasterFormat format) {
  return format == RasterFormat::kGeoTiff ? "GTiff" : "netCDF";
}
std::vector<std::string> CreationOptions(RasterFormat format, const RasterLayout& layout) {
  std::vector<std::string> options = {"COMPRESS=DEFLATE", "PREDICTOR=3", "BIGTIFF=IF_SAFER"};
  // The bands of several dates are written one date after another: each band in blocks of its
  // own, so that a date's blocks are whole once its rows are (pixel interleaving would have
  // every block wait for the last date).
  if (format == RasterFormat::kGeoTiff && !layout.dates.empty())
    options.push_back("INTERLEAVE=BAND");
  if (format == RasterFormat::kGeoTiff && layout.tiles.rows > 0)
    options.insert(options.end(),
                   {"TILED=YES", "BLOCKXSIZE=" + std::to_string(layout.tiles.columns),
                    "BLOCKYSIZE=" + std::to_string(layout.tiles.rows)});
  if (format == RasterFormat::kGeoTiff) return options;
  // No "history" attribute: it would name the temporary file.
  return {"FORMAT=NC4", "COMPRESS=DEFLATE", "WRITE_GDAL_HISTORY=NO"};
}

gdal::BandType GdalTypeOf(RasterType type) {
  return type == RasterType::kFloat32 ? gdal::BandType::kFloat32 : gdal::BandType::kFloat64;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1...12), counted
// in eras of 400 years of 146 097 days, with the year starting in March so that the leap day
// falls last.
long DaysFromCivil(long year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// A NetCDF file's description beyond GDAL's: each band's name, UDUNITS unit and label, and the
// grid's date and height when the layout has them.
netcdf::CfDescription CfDescriptionOf(const RasterLayout& layout) {
  netcdf::CfDescription description;
  for (std::size_t b = 0; b < layout.bands.size(); ++b) {
    const RasterBand& band = layout.bands[b];
    description.variables.push_back(
        {"Band" + std::to_string(b + 1), band.name, band.unit, band.long_name});
  }
  for (const std::string& date : layout.dates) {
    Provenance day;
    day.date = date;
    description.times.push_back(CfTimeDays(day));
  }
  if (const auto& provenance = layout.provenance) {
    description.time_and_height = true;
    description.time_days = CfTimeDays(*provenance);
    description.height_m = provenance->height;
    description.height_ellipsoid = provenance->height_ref == HeightRef::kEllipsoid;
  }
  return description;
}

// The nodes of a layout: its grid's, or west and north plus whole steps.
netcdf::GridNodes NodesOf(const RasterLayout& layout) {
  netcdf::GridNodes nodes{layout.columns, layout.rows, {}, {}};
  if (const auto& axes = layout.axes) {
    nodes.longitude = [axes = *axes](int column) { return axes.Longitude(column); };
    nodes.latitude = [axes = *axes](int row) { return axes.Latitude(row); };
  } else {
    nodes.longitude = [west = layout.west, step = layout.lon_step](int column) {
      return west + column * step;
    };
    nodes.latitude = [north = layout.north, step = layout.lat_step](int row) {
      return north - row * step;
    };
  }
  return nodes;
}

// What is wrong with a layout, or empty.
std::string LayoutProblem(const RasterLayout& layout) {
  if (layout.columns < 1 || layout.rows < 1)
    return "a raster needs at least one row and one column";
  if (layout.bands.empty()) return "a raster needs at least one element";
  // An infinite step would pass the comparison with zero below, and west and north are compared
  // with nothing, so all four are tested for being finite.
  const bool finite = std::isfinite(layout.west) && std::isfinite(layout.north) &&
                      std::isfinite(layout.lon_step) && std::isfinite(layout.lat_step);
  if (!finite || !(layout.lon_step > 0) || !(layout.lat_step > 0))
    return "the grid's origin and steps must be finite numbers, the steps above zero";
  return "";
}

// What is wrong with a layout for the format, or empty.
std::string FormatProblem(RasterFormat format, const RasterLayout& layout) {
  const std::size_t dates = std::max<std::size_t>(1, layout.dates.size());
  if (format == RasterFormat::kGeoTiff && dates * layout.bands.size() > kMaxGeoTiffBands)
    return std::to_string(dates) + " dates of " + std::to_string(layout.bands.size()) +
           " elements make " + std::to_string(dates * layout.bands.size()) +
           " bands, and a GeoTIFF holds at most " + std::to_string(kMaxGeoTiffBands) +
           "; choose fewer dates or elements, or a NetCDF file";
  if (layout.cog && format != RasterFormat::kGeoTiff)
    return "a Cloud-Optimized GeoTIFF is a GeoTIFF";
  if (layout.epsg != 4326 && format != RasterFormat::kGeoTiff)
    return "a grid on a projection is written as a GeoTIFF (or CSV or JSON Lines)";
  return "";
}

// Nodes at pixel centres: the corner of the first pixel lies half a step west and north of the
// first node.
std::array<double, 6> GeoTransformOf(const RasterLayout& layout) {
  return {
      std::isnan(layout.west_corner) ? layout.west - layout.lon_step / 2 : layout.west_corner,
      layout.lon_step,
      0,
      std::isnan(layout.north_corner) ? layout.north + layout.lat_step / 2 : layout.north_corner,
      0,
      -layout.lat_step};
}

}  // namespace

std::string_view RasterFormatLabel(RasterFormat format) {
  return format == RasterFormat::kGeoTiff ? "GeoTIFF" : "NetCDF";
}

std::optional<RasterFormat> RasterFormatOfPath(std::string_view path) {
  const std::string extension = LowercaseExtension(path);
  if (extension == "tif" || extension == "tiff") return RasterFormat::kGeoTiff;
  if (extension == "nc") return RasterFormat::kNetCdf;
  return std::nullopt;
}

std::optional<RasterFormat> RasterFormatNamed(std::string_view name) {
  const std::string lower = AsciiLowercase(name);
  if (lower == "geotiff") return RasterFormat::kGeoTiff;
  if (lower == "netcdf") return RasterFormat::kNetCdf;
  return std::nullopt;
}

bool ChooseRasterFormat(const std::string& path, std::string_view name, RasterFormat& format,
                        std::string& error) {
  const std::optional<RasterFormat> ofPath = RasterFormatOfPath(path);
  if (name.empty()) {
    if (ofPath)
      format = *ofPath;
    else
      error = "cannot tell the raster format of " + path +
              ": name it .tif, .tiff or .nc, or give --format geotiff|netcdf";
    return ofPath.has_value();
  }
  const std::optional<RasterFormat> named = RasterFormatNamed(name);
  if (!named) {
    error = "unknown raster format " + std::string(name) + ": use geotiff or netcdf";
    return false;
  }
  if (ofPath && *ofPath != *named) {
    error = "cannot write " + path + " as " + std::string(RasterFormatLabel(*named)) +
            ": its name ends as a " + std::string(RasterFormatLabel(*ofPath)) + " file's";
    return false;
  }
  // A name that ends as another kind of file Kelvor writes would hide the raster (a TIFF named
  // .csv); a name of no such kind (g.dat, g) is the user's choice.
  const std::string extension = LowercaseExtension(path);
  for (const std::string_view other :
       {"csv", "json", "jsonl", "ndjson", "geojson", "gpkg", "kml", "png", "pdf", "svg"})
    if (extension == other) {
      error = "cannot write " + path + " as " + std::string(RasterFormatLabel(*named)) +
              ": its name ends in ." + extension + ", not " +
              (*named == RasterFormat::kGeoTiff ? ".tif or .tiff" : ".nc");
      return false;
    }
  format = *named;
  return true;
}

std::optional<RasterType> RasterTypeNamed(std::string_view name) {
  const std::string lower = AsciiLowercase(name);
  if (lower == "float64") return RasterType::kFloat64;
  if (lower == "float32") return RasterType::kFloat32;
  return std::nullopt;
}

std::string UdunitsUnit(std::string_view unit) {
  std::string result(unit);
  if (result.starts_with("deg")) result.replace(0, 3, "degree");
  if (result.ends_with("/yr")) result.replace(result.size() - 2, 2, "year");
  return result;
}

double CfTimeDays(const Provenance& provenance) {
  const long epoch = DaysFromCivil(1900, 1, 1);
  int year = 0, month = 0, day = 0;
  char end = 0;
  if (std::sscanf(provenance.date.c_str(), "%d-%d-%d%c", &year, &month, &day, &end) == 3)
    return static_cast<double>(DaysFromCivil(year, month, day) - epoch);
  const double whole = std::floor(provenance.decimal_year);
  const long first = DaysFromCivil(static_cast<long>(whole), 1, 1);
  const long next = DaysFromCivil(static_cast<long>(whole) + 1, 1, 1);
  return static_cast<double>(first - epoch) +
         (provenance.decimal_year - whole) * static_cast<double>(next - first);
}

RasterLayout RasterLayoutOf(const GridAxes& axes) {
  RasterLayout layout;
  layout.columns = axes.columns;
  layout.rows = axes.rows;
  layout.west = axes.Longitude(0);
  layout.north = axes.Latitude(0);
  layout.lon_step = axes.lon_step;
  layout.lat_step = axes.lat_step;
  layout.west_corner = axes.WestCorner();
  layout.north_corner = axes.NorthCorner();
  layout.axes = axes;
  return layout;
}

RasterLayout GridRasterLayout(const GridAxes& axes, RasterFormat format,
                              const std::vector<const ElementInfo*>& elements,
                              const Provenance& provenance, RasterType type) {
  RasterLayout layout = RasterLayoutOf(axes);
  for (const ElementInfo* element : elements) layout.bands.push_back(BandOf(*element));
  layout.tiles = RasterTilesOf(format, axes.columns, elements.size());
  layout.type = type;
  layout.provenance = provenance;
  layout.metadata = ProvenanceItems(provenance);
  return layout;
}

RasterBand BandOf(const ElementInfo& element) {
  return {std::string(element.name), std::string(element.label), UdunitsUnit(element.unit)};
}

bool RasterWriter::Open(const std::string& path, RasterFormat format, const RasterLayout& layout,
                        std::string& error) {
  Discard();
  m_path = path;
  if (std::string problem = LayoutProblem(layout);
      !problem.empty() || !(problem = FormatProblem(format, layout)).empty()) {
    error = "cannot write " + path + ": " + problem;
    return false;
  }
  const std::string what = "a " + std::string(RasterFormatLabel(format));
  // A FIFO is refused before it is opened: opening it would wait for a reader.
  if (!gdal::Load(error) || !GdalTarget::Accepts(path, what, error) || !m_file.Open(path, error))
    return false;
  // A Cloud-Optimized GeoTIFF is copied from a GeoTIFF written first, in a directory of its own
  // beside the output.
  if (!m_target.Prepare(m_file, path, what, layout.cog ? "tif" : "", error)) {
    Discard();
    return false;
  }
  std::vector<std::string> options = CreationOptions(format, layout);
  if (format == RasterFormat::kGeoTiff && layout.deflate_threads > 1)
    options.push_back("NUM_THREADS=" + std::to_string(layout.deflate_threads));
  m_deflateThreads = layout.deflate_threads;
  // A NetCDF file's structure is GDAL's raster of two rows and two columns with the grid's bands,
  // georeferencing and metadata; the file is then made from it at the grid's size.
  const bool netCdf = format == RasterFormat::kNetCdf;
  const int dates = static_cast<int>(std::max<std::size_t>(1, layout.dates.size()));
  const int bands = static_cast<int>(layout.bands.size()) * (netCdf ? 1 : dates);
  if (!m_dataset.Create(DriverOf(format), m_target.Path(), netCdf ? 2 : layout.columns,
                        netCdf ? 2 : layout.rows, bands, options, error, GdalTypeOf(layout.type)) ||
      !Describe(format, layout, error))
    return Fail(error);
  if (netCdf && (!m_dataset.Close(error) ||
                 !m_netcdf.Create(m_target.Path(), m_target.Path(), NodesOf(layout),
                                  CfDescriptionOf(layout), error)))
    return Fail(error);
  m_isNetCdf = netCdf;
  m_columns = layout.columns;
  m_rows = layout.rows;
  m_blockRows = netCdf ? 1 : m_dataset.BlockRows();
  m_bands = static_cast<int>(layout.bands.size());
  m_firstBand = 1;
  m_dates = static_cast<int>(layout.dates.size());
  m_date = -1;
  m_cog = layout.cog;
  m_tiles = format == RasterFormat::kGeoTiff ? layout.tiles : RasterTiles{};
  if (m_tiles.rows > 0)
    m_tile.assign(static_cast<std::size_t>(m_tiles.rows) * m_tiles.columns * m_bands,
                  kRasterNoData);
  m_nextRow = m_nextColumn = 0;
  return true;
}

bool RasterWriter::Describe(RasterFormat format, const RasterLayout& layout, std::string& error) {
  // The values are the field at the nodes, not cell means: a GeoTIFF says so with
  // GTRasterTypeGeoKey = PixelIsPoint, and its tie point is then the first node itself (GDAL
  // still reports the corner half a step out, as its convention for every raster is). A grid of
  // cells (--registration cell) is a raster of areas, each the field at its centre, whose corner
  // is the region's: PixelIsArea.
  const bool cells = layout.axes && layout.axes->cells;
  if (format == RasterFormat::kGeoTiff &&
      !m_dataset.SetMetadataItem(0, "AREA_OR_POINT", cells ? "Area" : "Point", error))
    return false;
  if (!m_dataset.SetGeoTransform(GeoTransformOf(layout), error) ||
      !(layout.epsg == 4326 ? m_dataset.SetWgs84(error) : m_dataset.SetEpsg(layout.epsg, error)))
    return false;
  // NetCDF keeps a dataset's items as global attributes only under this prefix.
  const std::string prefix = format == RasterFormat::kNetCdf ? "NC_GLOBAL#" : "";
  for (const auto& [key, value] : layout.metadata)
    if (!m_dataset.SetMetadataItem(0, prefix + key, value, error)) return false;
  // A GeoTIFF of several dates has the elements of each date in turn; a NetCDF file has each
  // element once, with a time dimension.
  const int elements = static_cast<int>(layout.bands.size());
  const int dates = format == RasterFormat::kGeoTiff
                        ? static_cast<int>(std::max<std::size_t>(1, layout.dates.size()))
                        : 1;
  for (int d = 0; d < dates; ++d)
    for (int e = 0; e < elements; ++e) {
      const RasterBand& band = layout.bands[static_cast<std::size_t>(e)];
      const int number = d * elements + e + 1;
      const std::string description =
          format == RasterFormat::kGeoTiff && !layout.dates.empty()
              ? band.name + " " + layout.dates[static_cast<std::size_t>(d)]
              : band.name;
      // No geomagnetic element has a CF standard_name; long_name and units describe them.
      if (!m_dataset.SetBand(number, description, band.unit, kRasterNoData, error) ||
          !m_dataset.SetMetadataItem(number, "long_name", band.long_name, error))
        return false;
      if (format == RasterFormat::kGeoTiff && !layout.dates.empty() &&
          (!m_dataset.SetMetadataItem(number, "element", band.name, error) ||
           !m_dataset.SetMetadataItem(number, "date", layout.dates[static_cast<std::size_t>(d)],
                                      error)))
        return false;
    }
  return true;
}

bool RasterWriter::BeginDate(int index, const Provenance& provenance, std::string& error) {
  const bool follows =
      index == m_date + 1 && index < m_dates && (m_date < 0 || m_nextRow == m_rows);
  if (!follows) {
    error = "cannot write " + m_path + ": date " + std::to_string(index + 1) + " of " +
            std::to_string(m_dates) + " does not follow the rows written";
    Discard();
    return false;
  }
  m_date = index;
  m_nextRow = m_nextColumn = 0;
  if (m_isNetCdf) return m_netcdf.SetTime(index, provenance.model.name, error) || Fail(error);
  m_firstBand = index * m_bands + 1;
  // Each band of the date says what computed it.
  for (int b = 0; b < m_bands; ++b)
    if (!m_dataset.SetMetadataItem(m_firstBand + b, "decimal_year",
                                   Shortest(provenance.decimal_year), error) ||
        !m_dataset.SetMetadataItem(m_firstBand + b, "model", provenance.model.name, error) ||
        !m_dataset.SetMetadataItem(m_firstBand + b, "model_epoch", Shortest(provenance.model.epoch),
                                   error))
      return Fail(error);
  return true;
}

bool RasterWriter::WriteRows(int firstRow, int rowCount, const double* values, std::string& error) {
  if (m_tiles.rows > 0) {
    error = "cannot write " + m_path + ": a tiled raster takes its nodes tile by tile";
    Discard();
    return false;
  }
  return Write(firstRow, 0, m_columns, rowCount, values, error);
}

bool RasterWriter::WritePiece(int row, int firstColumn, int count, const double* values,
                              std::string& error) {
  if (m_tiles.rows > 0) return WriteTilePiece(row, firstColumn, count, values, error);
  return Write(row, firstColumn, count, 1, values, error);
}

bool RasterWriter::WriteTilePiece(int row, int column, int count, const double* values,
                                  std::string& error) {
  // The band of rows the tile under way lies in, and its width (the last column's tiles are
  // narrower).
  const int top = m_nextRow - m_nextRow % m_tiles.rows;
  const int rows = std::min(m_tiles.rows, m_rows - top);
  const int width = std::min(m_tiles.columns, m_columns - m_nextColumn);
  if (row != m_nextRow || column != m_nextColumn || count != width || m_nextRow >= m_rows) {
    error = "cannot write " + m_path + ": " + std::to_string(count) + " nodes from row " +
            std::to_string(row) + ", column " + std::to_string(column) +
            " do not follow the tiles' order at row " + std::to_string(m_nextRow) + ", column " +
            std::to_string(m_nextColumn) + " of " + std::to_string(m_rows) + " rows and " +
            std::to_string(m_columns) + " columns";
    Discard();
    return false;
  }
  const std::size_t nodeValues = static_cast<std::size_t>(m_bands);
  std::copy(values, values + static_cast<std::size_t>(count) * nodeValues,
            m_tile.begin() + static_cast<std::ptrdiff_t>(row - top) * width * m_bands);
  if (row < top + rows - 1) {
    ++m_nextRow;
    return true;
  }
  // The tile is whole: written, compressed and out of GDAL's cache at once.
  if (!m_dataset.WriteWindow(column, top, width, rows, m_tile.data(), error, m_firstBand,
                             m_bands) ||
      !m_dataset.FlushBlocks(error))
    return Fail(error);
  m_nextColumn = column + width;
  m_nextRow = top;
  if (m_nextColumn == m_columns) {
    m_nextColumn = 0;
    m_nextRow = top + rows;
  }
  return true;
}

RasterTiles RasterTilesOf(RasterFormat format, int columns, std::size_t bands) {
  constexpr double kMaxStripBytes = 8 << 20;
  const double rowBytes = static_cast<double>(columns) * static_cast<double>(bands) * 8;
  if (format != RasterFormat::kGeoTiff || rowBytes <= kMaxStripBytes) return {};
  return {16, 4096};
}

bool RasterWriter::Write(int row, int column, int width, int height, const double* values,
                         std::string& error) {
  // Whole rows, or a piece of the row under way; either starts at the next node.
  const bool wholeRows = column == 0 && width == m_columns;
  const bool fits = wholeRows
                        ? height >= 0 && height <= m_rows - row
                        : height == 1 && row < m_rows && width >= 0 && width <= m_columns - column;
  if (row != m_nextRow || column != m_nextColumn || !fits) {
    error = "cannot write " + m_path + ": nodes from row " + std::to_string(row) + ", column " +
            std::to_string(column) + " do not follow row " + std::to_string(m_nextRow) +
            ", column " + std::to_string(m_nextColumn) + " of " + std::to_string(m_rows) +
            " rows and " + std::to_string(m_columns) + " columns";
    Discard();
    return false;
  }
  if (width > 0 && height > 0 &&
      !(m_isNetCdf ? m_netcdf.WriteWindow(column, row, width, height, values, error)
                   : m_dataset.WriteWindow(column, row, width, height, values, error, m_firstBand,
                                           m_bands)))
    return Fail(error);
  const int blocksDone = m_nextRow / m_blockRows;
  m_nextColumn = wholeRows ? 0 : column + width;
  m_nextRow = row + (wholeRows ? height : 0);
  if (m_nextColumn == m_columns) {
    m_nextColumn = 0;
    ++m_nextRow;
  }
  // A block whose rows are all written goes to the file now, not when the file is closed: the
  // memory stays that of the block under way, and closing has one block at most left to write.
  if (!m_isNetCdf && m_nextRow / m_blockRows > blocksDone && !m_dataset.FlushBlocks(error))
    return Fail(error);
  return true;
}

bool RasterWriter::Commit(std::string& error) {
  if (m_nextRow != m_rows || m_date + 1 != m_dates) {
    error =
        "cannot write " + m_path + ": " + std::to_string(m_nextRow) + " of " +
        std::to_string(m_rows) + " rows were written" +
        (m_dates > 0 ? " on date " + std::to_string(m_date + 1) + " of " + std::to_string(m_dates)
                     : std::string());
    Discard();
    return false;
  }
  if (!m_dataset.Close(error) || !m_netcdf.Close(error)) return Fail(error);
  if (m_cog && !MakeCog(error)) return Fail(error);
  if (!m_target.Finish(error)) return Fail(error);
  return m_file.Commit(error);
}

bool RasterWriter::MakeCog(std::string& error) {
  // Tiles of 512 nodes deflated with the floating-point predictor, and overviews halving the
  // size down to a tile, each overview node a node of the grid (nearest, not a mean: a mean of
  // declinations across the 180-degree jump, or beside a node without a value, is no value
  // of the field). The copy then takes the GeoTIFF's place.
  const std::filesystem::path source = m_target.Path();
  const std::string copy = (source.parent_path() / "cog.tif").string();
  std::vector<std::string> options = {"COMPRESS=DEFLATE", "PREDICTOR=YES",      "BLOCKSIZE=512",
                                      "OVERVIEWS=AUTO",   "RESAMPLING=NEAREST", "BIGTIFF=IF_SAFER"};
  if (m_deflateThreads > 1) options.push_back("NUM_THREADS=" + std::to_string(m_deflateThreads));
  if (!gdal::CopyAs("COG", source.string(), copy, options, error)) return false;
  if (std::rename(copy.c_str(), source.c_str()) != 0) {
    error = std::string("cannot put the Cloud-Optimized GeoTIFF in place: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void RasterWriter::Discard() {
  std::string ignored;
  m_dataset.Close(ignored);
  m_netcdf.Discard(m_file.Fd());
  m_file.Discard();
  m_isNetCdf = false;
  m_columns = m_rows = m_nextRow = m_nextColumn = 0;
  m_blockRows = 1;
  m_tiles = {};
  m_tile = {};
  m_bands = 0;
  m_firstBand = 1;
  m_dates = 0;
  m_date = -1;
  m_cog = false;
}

// Expects GDAL's bare message in error and puts the path in front of it. Returning false lets
// callers report, clean up and leave in one statement.
bool RasterWriter::Fail(std::string& error) {
  error = "cannot write " + m_path + ": " + error;
  Discard();
  return false;
}

}  // namespace kelvor::cli
