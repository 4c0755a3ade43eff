/*
 * Writes rasters and vector layers, and turns class rasters into polygons, by calling GDAL through
 * a table of function pointers that a plugin fills on first use. The same source compiles three
 * ways: as the plugin that supplies the table, as the program that loads it, and, without GDAL, as
 * stubs that fail with a message. A Dataset holds one open file: Create comes first, then
 * georeferencing and bands, or a layer and its features, and last Close, which reports what fails
 * while the file is finished. The free functions open and close datasets of their own and share
 * just the loaded table.
 */
#include "gis/gdal.h"

#ifdef KELVOR_HAVE_GDAL

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstring>
#include <optional>

#include "core/plugin.h"

namespace kelvor::cli::gdal {

namespace {

// Every GDAL function kelvor-cli calls, handed over by the GDAL plugin (kelvor-gdal.so).
// clang-format off
#define KELVOR_GDAL_FUNCTIONS(X)                                                               \
  X(GDALAllRegister) X(GDALGetDriverByName) X(GDALCreate) X(GDALClose) X(GDALFlushCache)       \
  X(GDALSetGeoTransform) X(GDALSetSpatialRef) X(GDALSetMetadataItem) X(GDALGetRasterBand)      \
  X(GDALSetDescription) X(GDALSetRasterUnitType) X(GDALSetRasterNoDataValue)                   \
  X(GDALDatasetRasterIOEx) X(GDALDatasetCreateLayer) X(GDALSetCacheMax64)                      \
  X(GDALGetBlockSize) X(GDALFlushRasterCache) X(GDALOpenEx) X(GDALCreateCopy)                 \
  X(CPLSetErrorHandler) X(CPLSetConfigOption) X(CPLQuietErrorHandler) X(CPLErrorReset)         \
  X(CPLGetLastErrorMsg) X(CPLGetLastErrorType)                                                 \
  X(OSRNewSpatialReference) X(OSRImportFromEPSG) X(OSRSetAxisMappingStrategy) X(OSRRelease)    \
  X(OGR_Fld_Create) X(OGR_Fld_Destroy) X(OGR_L_CreateField) X(OGR_L_GetLayerDefn)              \
  X(OGR_L_CreateFeature) X(OGR_F_Create) X(OGR_F_Destroy) X(OGR_F_SetFieldDouble)              \
  X(OGR_F_SetFieldString) X(OGR_F_SetGeometryDirectly) X(OGR_G_CreateGeometry)                 \
  X(OGR_G_AddPoint_2D) X(OGR_G_AddGeometryDirectly) X(OGR_F_SetStyleString)                  \
  X(GDALPolygonize) X(GDALGetMaskBand) X(OGR_L_GetNextFeature) X(OGR_F_GetFieldAsInteger)      \
  X(OGR_F_GetGeometryRef) X(OGR_G_GetGeometryCount) X(OGR_G_GetGeometryRef)                    \
  X(OGR_G_GetPointCount) X(OGR_G_GetX) X(OGR_G_GetY) X(GDALDatasetStartTransaction)           \
  X(GDALDatasetCommitTransaction)
// clang-format on

struct Api {
// The member's type is taken from GDAL's own declaration, so a call through the table is checked
// like a direct one. A function left out of the list above has no member here, and a call to it
// does not compile.
#define KELVOR_GDAL_MEMBER(name) decltype(&::name) name = nullptr;
  KELVOR_GDAL_FUNCTIONS(KELVOR_GDAL_MEMBER)
#undef KELVOR_GDAL_MEMBER
};

}  // namespace

#ifdef KELVOR_PLUGIN_MODULE
// The GDAL plugin: the table of GDAL's own functions, linked.
KELVOR_PLUGIN_ENTRY(kelvor_gdal_plugin, Api, KELVOR_GDAL_FUNCTIONS(KELVOR_PLUGIN_ADDRESS),
                    KELVOR_GDAL_FUNCTIONS(KELVOR_PLUGIN_NAME))
#else

namespace {

// GDAL's block cache, bytes: a few strips of a wide raster (a strip of a 36 000-column Float64
// band is 288 kB).
constexpr GIntBig kCacheBytes = 64ll << 20;

// The netCDF library's chunk cache of each variable, bytes.
constexpr std::size_t kNetCdfChunkCacheBytes = 4u << 20;

// The netCDF library (GDAL's, found among the libraries it loaded) keeps up to 64 MB of each
// variable's chunks by default and compresses what it holds when the file closes: a raster of
// four bands took 150 MB instead of 80 MB, and its closing pass as long. GDAL writes only a
// NetCDF file's structure now, and the grid's file sets each data variable's own small cache; a
// small default keeps any other variable's chunks from taking more. Without the library (a GDAL
// built without netCDF), nothing to do.
void LimitNetCdfChunkCache(void* gdal) {
  using SetChunkCache = int (*)(std::size_t size, std::size_t elements, float preemption);
  // Stays null unless FindFunction succeeds, so it is called in that case alone. The netCDF
  // setting is a default for files opened later, which is why LoadApi makes it before any dataset
  // exists.
  SetChunkCache set = nullptr;
  if (FindFunction(gdal, set, "nc_set_chunk_cache")) set(kNetCdfChunkCacheBytes, 1009, 0.75f);
}

std::string LoadFailure(const std::string& reason) {
  return std::string("this machine cannot write ") + kFormats + ": " + reason;
}

// Loads the GDAL plugin, and GDAL with it, once per process; nullptr with the reason in error
// when it cannot. The library stays loaded.
const Api* LoadApi(std::string& error) {
  // Declared before api because the lambda that initializes api writes to it. Both live for the
  // whole process, so after a failed load each later call reports the same reason and does not try
  // again.
  static std::string failure;
  static const std::optional<Api> api = []() -> std::optional<Api> {
    std::string reason;
    void* handle = nullptr;
    Api loaded;
    if (!LoadPlugin(KELVOR_GDAL_PLUGIN, "kelvor_gdal_plugin",
                    KELVOR_GDAL_FUNCTIONS(KELVOR_PLUGIN_NAME), loaded, reason, &handle)) {
      failure = LoadFailure(reason + " (Debian: apt-get install kelvor-gis)");
      return std::nullopt;
    }
    // Drivers must be registered before GDALGetDriverByName can find one, so this comes first
    // among the calls on the new table.
    loaded.GDALAllRegister();
    // GDAL keeps written blocks in a cache of 5% of the machine's memory by default (1.2 GB on
    // 24 GB) and compresses whatever it holds when the file is closed: a large raster then took
    // that much memory and a closing pass of many seconds that no signal could cut short. The
    // writers here flush each block once its rows are written, so the cache only ever holds the
    // blocks under way.
    loaded.GDALSetCacheMax64(kCacheBytes);
    LimitNetCdfChunkCache(handle);
    // Everything a file holds goes into it: no .aux.xml beside it (it would be left beside the
    // temporary name and never renamed with the file).
    loaded.CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    // GDAL's KML driver takes a field named "model" for the URL of a 3D model and leaves it out
    // of ExtendedData; the contour files' "model" is the field model's name, an ordinary field.
    loaded.CPLSetConfigOption("LIBKML_MODEL_FIELD", "kelvor_no_3d_model");
    // GDAL's messages reach the user through the caller's one line, not on standard error.
    loaded.CPLSetErrorHandler(loaded.CPLQuietErrorHandler);
    return loaded;
  }();
  // On success error is left as it was. The pointer returned leads into the static optional, so
  // callers may hold it for as long as the process runs.
  if (!api) error = failure;
  return api ? &*api : nullptr;
}

// The loaded API; only called on a dataset, which exists only once the library loaded.
const Api& Gdal() {
  // LoadApi's result is dereferenced without a check: a caller must already have had a successful
  // LoadApi, as Create, Polygonize and the copy functions do before they get this far.
  std::string ignored;
  return *LoadApi(ignored);
}

// GDAL's last message on this thread, or what failed when GDAL gave none.
bool Failed(const char* what, std::string& error) {
  // The result is false in every case, so that callers can write "return Failed(...)" or "ok ||
  // Failed(...)". Callers reset GDAL's error state before their calls; without that, a message
  // left by an earlier operation would be reported for this one. When GDAL left no message, what
  // completes the sentence: "GDAL could not write the rows".
  const char* message = Gdal().CPLGetLastErrorMsg();
  error = message != nullptr && *message != '\0' ? message : std::string("GDAL could not ") + what;
  return false;
}

// The EPSG reference `code` with its first axis as GDAL's x (longitude, or easting), as every
// file here stores it.
OGRSpatialReferenceH NewReference(int code) {
  // The caller owns the reference returned and gives it back with OSRRelease; nullptr means that
  // nothing is left to release.
  const Api& api = Gdal();
  OGRSpatialReferenceH srs = api.OSRNewSpatialReference(nullptr);
  if (srs == nullptr) return nullptr;
  if (api.OSRImportFromEPSG(srs, code) != OGRERR_NONE) {
    api.OSRRelease(srs);
    return nullptr;
  }
  // EPSG:4326 is defined with latitude first. Without this strategy GDAL would take the x values
  // given here, which are longitudes, for latitudes.
  api.OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

OGRSpatialReferenceH NewWgs84() {
  return NewReference(4326);
}

// The caller owns the line until it hands it to one of OGR's "Directly" functions, which take
// ownership.
OGRGeometryH NewLineString(const LinePiece& piece) {
  const Api& api = Gdal();
  OGRGeometryH line = api.OGR_G_CreateGeometry(wkbLineString);
  for (const auto& [lon, lat] : piece) api.OGR_G_AddPoint_2D(line, lon, lat);
  return line;
}

// As OGR reads a polygon, the first ring is the outer boundary and later ones are holes, so the
// order of rings matters. Positions are added as they stand; no closing position is appended to a
// ring.
OGRGeometryH NewPolygon(const Polygon& rings) {
  const Api& api = Gdal();
  OGRGeometryH polygon = api.OGR_G_CreateGeometry(wkbPolygon);
  for (const LinePiece& ring : rings) {
    OGRGeometryH linear = api.OGR_G_CreateGeometry(wkbLinearRing);
    for (const auto& [lon, lat] : ring) api.OGR_G_AddPoint_2D(linear, lon, lat);
    // The polygon takes ownership of the ring, so linear is not destroyed here.
    api.OGR_G_AddGeometryDirectly(polygon, linear);
  }
  return polygon;
}

// The positions of a ring (or of any simple geometry).
LinePiece PositionsOf(OGRGeometryH geometry) {
  const Api& api = Gdal();
  // Sized once from the point count and then filled by index. The positions are copies and outlive
  // the geometry, which Polygonize destroys with its feature.
  LinePiece positions(static_cast<std::size_t>(api.OGR_G_GetPointCount(geometry)));
  for (int i = 0; i < static_cast<int>(positions.size()); ++i)
    positions[i] = {api.OGR_G_GetX(geometry, i), api.OGR_G_GetY(geometry, i)};
  return positions;
}

// Closes a dataset on every way out.
struct DatasetScope {
  // The destructor has no way to report an error from closing. Code that needs to know closes the
  // dataset itself and then sets this to nullptr, or it would be closed twice.
  GDALDatasetH dataset = nullptr;
  ~DatasetScope() {
    if (dataset != nullptr) Gdal().GDALClose(dataset);
  }
};

}  // namespace

// True says that GDAL support was compiled in, not that the plugin can be loaded on this machine;
// Load answers that.
bool Built() {
  return true;
}

// Works through three datasets: the source picture opened read-only, a copy in memory that
// receives the transform and the reference system, and the target the driver creates from that
// copy. The source file is not changed. code is an EPSG number.
bool CopyGeoreferenced(const std::string& source, const char* driver, const std::string& target,
                       const std::array<double, 6>& transform, int code,
                       const std::vector<std::string>& options, std::string& error) {
  const Api* api = LoadApi(error);
  if (api == nullptr) return false;
  api->CPLErrorReset();
  GDALDriverH memory = api->GDALGetDriverByName("MEM");
  GDALDriverH output = api->GDALGetDriverByName(driver);
  if (memory == nullptr || output == nullptr) {
    error = std::string("GDAL on this machine has no ") + driver + " driver";
    return false;
  }
  DatasetScope picture{api->GDALOpenEx(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                       nullptr, nullptr)};
  if (picture.dataset == nullptr) return Failed("read the picture", error);
  // A copy in memory takes the georeferencing, which the driver then writes with the pixels.
  DatasetScope copy{
      api->GDALCreateCopy(memory, "", picture.dataset, FALSE, nullptr, nullptr, nullptr)};
  if (copy.dataset == nullptr) return Failed("copy the picture", error);
  // transform is const and the setter is given a writable array, hence the copy.
  std::array<double, 6> georeference = transform;
  OGRSpatialReferenceH srs = api->OSRNewSpatialReference(nullptr);
  // Each step runs only if the one before succeeded, and a failure anywhere leaves set false. The
  // outcome is gathered first so that srs is released on both paths before an error is returned.
  const bool referenced = srs != nullptr && api->OSRImportFromEPSG(srs, code) == OGRERR_NONE;
  if (referenced) api->OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  const bool set = referenced &&
                   api->GDALSetGeoTransform(copy.dataset, georeference.data()) == CE_None &&
                   api->GDALSetSpatialRef(copy.dataset, srs) == CE_None;
  if (srs != nullptr) api->OSRRelease(srs);
  if (!set) return Failed("georeference the picture", error);
  // GDAL takes options as an array of C strings ended by a null pointer. The entries point into
  // options, which outlives the call; with no options the list holds just the terminator.
  std::vector<char*> list;
  for (const auto& option : options) list.push_back(const_cast<char*>(option.c_str()));
  list.push_back(nullptr);
  DatasetScope written{api->GDALCreateCopy(output, target.c_str(), copy.dataset, FALSE, list.data(),
                                           nullptr, nullptr)};
  if (written.dataset == nullptr) return Failed("write the georeferenced picture", error);
  // Many drivers write the last of a file while closing it, so the output is closed here, where a
  // failure can still be returned, and not left to DatasetScope.
  api->CPLErrorReset();
  api->GDALClose(written.dataset);
  written.dataset = nullptr;
  // GDAL's error classes are ordered: a warning (2) lies below CE_Failure (3) and counts as
  // success.
  return api->CPLGetLastErrorType() < CE_Failure ||
         Failed("write the georeferenced picture", error);
}

// classes holds columns x rows numbers, row after row from the top. They are put into a one-band
// raster in memory, polygonized into a layer in memory, and the layer's features are copied out to
// polygons, so no file is touched.
bool Polygonize(const std::vector<std::int32_t>& classes, int columns, int rows,
                const std::array<double, 6>& transform, std::vector<ClassPolygon>& polygons,
                std::string& error) {
  const Api* api = LoadApi(error);
  if (api == nullptr) return false;
  api->CPLErrorReset();
  // Emptied before the work starts: the failures below return before the first polygon is added,
  // so they leave an empty list and no results of an earlier call.
  polygons.clear();
  GDALDriverH memory = api->GDALGetDriverByName("MEM");
  GDALDriverH vectors = api->GDALGetDriverByName("Memory");
  if (memory == nullptr || vectors == nullptr) {
    error = "GDAL on this machine has no MEM driver";
    return false;
  }
  DatasetScope raster{api->GDALCreate(memory, "", columns, rows, 1, GDT_Int32, nullptr)};
  // No size and no bands: this dataset just holds the vector layer that receives the polygons.
  DatasetScope layers{api->GDALCreate(vectors, "", 0, 0, 0, GDT_Unknown, nullptr)};
  if (raster.dataset == nullptr || layers.dataset == nullptr)
    return Failed("make the band raster", error);
  std::array<double, 6> copy = transform;
  // GDALPolygonize applies the raster's transform to the corners it finds, so the polygons come
  // out in the transform's coordinates and not in pixels and rows.
  api->GDALSetGeoTransform(raster.dataset, copy.data());
  GDALRasterBandH band = api->GDALGetRasterBand(raster.dataset, 1);
  // -1 marks pixels without a class: the band's mask leaves them out.
  if (api->GDALSetRasterNoDataValue(band, -1) != CE_None ||
      api->GDALDatasetRasterIOEx(raster.dataset, GF_Write, 0, 0, columns, rows,
                                 const_cast<std::int32_t*>(classes.data()), columns, rows,
                                 GDT_Int32, 1, nullptr, 0, 0, 0, nullptr) != CE_None)
    return Failed("fill the band raster", error);
  OGRLayerH layer =
      api->GDALDatasetCreateLayer(layers.dataset, "classes", nullptr, wkbPolygon, nullptr);
  if (layer == nullptr) return Failed("make the polygons' layer", error);
  // As the layer's first field it has index 0, the index given to GDALPolygonize for the pixel
  // value and used again when the features are read.
  OGRFieldDefnH field = api->OGR_Fld_Create("class", OFTInteger);
  const bool created = api->OGR_L_CreateField(layer, field, TRUE) == OGRERR_NONE;
  // The layer keeps its own copy of the definition, so this one is destroyed whether or not the
  // field was created.
  api->OGR_Fld_Destroy(field);
  if (!created) return Failed("make the polygons' layer", error);
  // Without options GDAL joins pixels that share a side, not those that touch at a corner alone.
  // One class can therefore yield several polygons, each with its own entry in the result.
  if (api->GDALPolygonize(band, api->GDALGetMaskBand(band), layer, 0, nullptr, nullptr, nullptr) !=
      CE_None)
    return Failed("polygonize the bands", error);
  // The feature belongs to this loop, but the geometry got from it is borrowed. Its rings have to
  // be copied before OGR_F_Destroy frees them.
  while (OGRFeatureH feature = api->OGR_L_GetNextFeature(layer)) {
    ClassPolygon polygon;
    polygon.value = api->OGR_F_GetFieldAsInteger(feature, 0);
    OGRGeometryH geometry = api->OGR_F_GetGeometryRef(feature);
    const int rings = geometry ? api->OGR_G_GetGeometryCount(geometry) : 0;
    for (int i = 0; i < rings; ++i)
      polygon.polygon.push_back(PositionsOf(api->OGR_G_GetGeometryRef(geometry, i)));
    api->OGR_F_Destroy(feature);
    // A feature without geometry has no rings and is left out.
    if (!polygon.polygon.empty()) polygons.push_back(std::move(polygon));
  }
  return true;
}

// Makes the one attempt to load the plugin, so a command can learn of a failure before it starts
// computing. Later calls reuse the outcome.
bool Load(std::string& error) {
  return LoadApi(error) != nullptr;
}

// An error while closing is lost here. A caller that must know whether the file was completed
// calls Close first, after which this does nothing.
Dataset::~Dataset() {
  std::string ignored;
  Close(ignored);
}

// The other methods use the dataset without checking it, so this must have succeeded before they
// are called. With bands 0 the dataset is meant for vector layers: the data type is GDT_Unknown
// and type is ignored.
bool Dataset::Create(const char* driver, const std::string& path, int columns, int rows, int bands,
                     const std::vector<std::string>& options, std::string& error, BandType type) {
  const Api* api = LoadApi(error);
  if (api == nullptr) return false;
  api->CPLErrorReset();
  GDALDriverH handle = api->GDALGetDriverByName(driver);
  if (handle == nullptr) {
    error = std::string("GDAL on this machine has no ") + driver + " driver";
    return false;
  }
  std::vector<char*> list;
  for (const auto& option : options) list.push_back(const_cast<char*>(option.c_str()));
  list.push_back(nullptr);
  m_dataset = api->GDALCreate(handle, path.c_str(), columns, rows, bands,
                              bands == 0                   ? GDT_Unknown
                              : type == BandType::kFloat32 ? GDT_Float32
                                                           : GDT_Float64,
                              list.data());
  if (m_dataset == nullptr) return Failed("create the file", error);
  // Remembered for WriteWindow, which takes it as the default number of bands, and for
  // FlushBlocks, which goes through all of them.
  m_bands = bands;
  return true;
}

bool Dataset::SetGeoTransform(const std::array<double, 6>& transform, std::string& error) {
  std::array<double, 6> copy = transform;
  Gdal().CPLErrorReset();
  // The right side of || runs only on failure, so error keeps its old content on success. The
  // other setters follow the same pattern.
  return Gdal().GDALSetGeoTransform(m_dataset, copy.data()) == CE_None ||
         Failed("set the georeferencing", error);
}

bool Dataset::SetWgs84(std::string& error) {
  Gdal().CPLErrorReset();
  OGRSpatialReferenceH srs = NewWgs84();
  if (srs == nullptr) return Failed("find EPSG:4326", error);
  // The outcome is kept in ok so that srs can be released before returning; the dataset holds a
  // reference system of its own by then.
  const bool ok = Gdal().GDALSetSpatialRef(m_dataset, srs) == CE_None;
  Gdal().OSRRelease(srs);
  return ok || Failed("set the coordinate reference system", error);
}

bool Dataset::SetEpsg(int code, std::string& error) {
  Gdal().CPLErrorReset();
  OGRSpatialReferenceH srs = NewReference(code);
  // The temporary string lives until the whole expression ends, so its c_str() stays valid while
  // Failed copies the text.
  if (srs == nullptr) return Failed(("find EPSG:" + std::to_string(code)).c_str(), error);
  const bool ok = Gdal().GDALSetSpatialRef(m_dataset, srs) == CE_None;
  Gdal().OSRRelease(srs);
  return ok || Failed("set the coordinate reference system", error);
}

bool Dataset::SetMetadataItem(int band, const std::string& key, const std::string& value,
                              std::string& error) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  // Band numbers start at 1 in GDAL, which leaves 0 free to mean the dataset as a whole. The null
  // domain in the call below is the default metadata domain.
  GDALMajorObjectH object = band == 0 ? m_dataset : api.GDALGetRasterBand(m_dataset, band);
  // GDAL 3.6's netCDF driver writes the attribute and still returns CE_Failure: a failure is
  // one that GDAL reported.
  return api.GDALSetMetadataItem(object, key.c_str(), value.c_str(), nullptr) == CE_None ||
         api.CPLGetLastErrorType() < CE_Failure || Failed("set the metadata", error);
}

// band counts from 1. GDALSetDescription returns no status, so the result covers the unit and the
// no-data value; if the unit fails, the no-data value is not set.
bool Dataset::SetBand(int band, const std::string& description, const std::string& unit,
                      double noData, std::string& error) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  GDALRasterBandH handle = api.GDALGetRasterBand(m_dataset, band);
  api.GDALSetDescription(handle, description.c_str());
  return (api.GDALSetRasterUnitType(handle, unit.c_str()) == CE_None &&
          api.GDALSetRasterNoDataValue(handle, noData) == CE_None) ||
         Failed("describe a band", error);
}

// Writes a rectangle of nodes to bandCount bands starting at firstBand. The value of the b-th of
// these bands at row r and column c of the window is values[(r * width + c) * bands + b], with b,
// r and c from 0.
bool Dataset::WriteWindow(int column, int row, int width, int height, const double* values,
                          std::string& error, int firstBand, int bandCount) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  // A bandCount of 0 stands for as many bands as the dataset has, which fits only a firstBand of
  // 1.
  const int bands = bandCount > 0 ? bandCount : m_bands;
  std::vector<int> map(static_cast<std::size_t>(bands));
  // GDAL wants the band numbers listed: firstBand 3 with two bands gives 3, 4.
  for (int b = 0; b < bands; ++b) map[static_cast<std::size_t>(b)] = firstBand + b;
  const auto band = static_cast<GSpacing>(sizeof(double));
  // Spacings are in bytes. For two bands and a width of 3, neighbouring values of one band lie 16
  // bytes apart, rows 48 and bands 8.
  const GSpacing pixel = band * bands;  // a node's bands lie side by side in values
  // Window and buffer have the same size, so nothing is resampled. The buffer is Float64 whatever
  // the file holds; GDAL converts the values for a Float32 band.
  const CPLErr result = api.GDALDatasetRasterIOEx(
      m_dataset, GF_Write, column, row, width, height, const_cast<double*>(values), width, height,
      GDT_Float64, bands, map.data(), pixel, pixel * width, band, nullptr);
  return result == CE_None || Failed("write the rows", error);
}

// The height of a block of band 1, so at least one band is needed. Rows written in multiples of
// this number from the top fill whole blocks, the state in which FlushBlocks has no half-filled
// block to write out.
int Dataset::BlockRows() const {
  int columns = 0, rows = 0;
  Gdal().GDALGetBlockSize(Gdal().GDALGetRasterBand(m_dataset, 1), &columns, &rows);
  return rows > 0 ? rows : 1;
}

// Writes out what GDAL's cache holds of each band, which keeps the cache small and leaves less to
// do in Close. The first band that fails ends the loop, and the bands after it are not flushed.
bool Dataset::FlushBlocks(std::string& error) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  for (int band = 1; band <= m_bands; ++band)
    if (api.GDALFlushRasterCache(api.GDALGetRasterBand(m_dataset, band)) != CE_None)
      return Failed("write the rows", error);
  return true;
}

// geometry is an OGRwkbGeometryType passed as an int. The order of fields fixes their indices, and
// the functions that add features rely on it: the value at position i goes to field i.
bool Dataset::CreateLayer(const std::string& name, int geometry, const std::vector<Field>& fields,
                          const std::vector<std::string>& options, std::string& error) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  OGRSpatialReferenceH srs = NewWgs84();
  if (srs == nullptr) return Failed("find EPSG:4326", error);
  std::vector<char*> list;
  for (const auto& option : options) list.push_back(const_cast<char*>(option.c_str()));
  list.push_back(nullptr);
  // The layer belongs to the dataset and is not freed on its own; Close clears the pointer
  // together with the dataset.
  m_layer = api.GDALDatasetCreateLayer(m_dataset, name.c_str(), srs,
                                       static_cast<OGRwkbGeometryType>(geometry), list.data());
  api.OSRRelease(srs);
  if (m_layer == nullptr) return Failed("create the layer", error);
  for (const auto& field : fields) {
    OGRFieldDefnH definition = api.OGR_Fld_Create(
        field.name.c_str(), field.kind == FieldKind::kReal ? OFTReal : OFTString);
    // TRUE lets the driver adjust a field it cannot store exactly as asked, such as a name too
    // long for the format, where it would otherwise refuse it.
    const bool ok = api.OGR_L_CreateField(m_layer, definition, TRUE) == OGRERR_NONE;
    api.OGR_Fld_Destroy(definition);
    if (!ok) return Failed("create a field", error);
  }
  return true;
}

// multi should be the same as in the calls of AddLineFeature, so that the geometries match the
// type declared for the layer.
bool Dataset::CreateLineLayer(const std::string& name, bool multi, const std::vector<Field>& fields,
                              const std::vector<std::string>& options, std::string& error) {
  return CreateLayer(name, multi ? wkbMultiLineString : wkbLineString, fields, options, error);
}

bool Dataset::CreatePolygonLayer(const std::string& name, const std::vector<Field>& fields,
                                 const std::vector<std::string>& options, std::string& error) {
  // A multipolygon layer even where a feature has a single polygon, because AddPolygonFeature
  // wraps its polygons in a multipolygon in every case.
  return CreateLayer(name, wkbMultiPolygon, fields, options, error);
}

bool Dataset::CreatePointLayer(const std::string& name, const std::vector<Field>& fields,
                               const std::vector<std::string>& options, std::string& error) {
  return CreateLayer(name, wkbPoint, fields, options, error);
}

// values follows the order of the layer's fields, and an empty optional leaves its field null.
// SetFields, which serves lines and polygons, has no such case.
bool Dataset::AddPointFeature(const std::vector<std::optional<FieldValue> >& values,
                              double longitude, double latitude, std::string& error) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  OGRFeatureH feature = api.OGR_F_Create(api.OGR_L_GetLayerDefn(m_layer));
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    if (!values[i]) continue;  // never set: null
    // Null when the variant holds a text, so the else branch can take the string without another
    // test.
    if (const auto* number = std::get_if<double>(&*values[i]))
      api.OGR_F_SetFieldDouble(feature, i, *number);
    else
      api.OGR_F_SetFieldString(feature, i, std::get<std::string>(*values[i]).c_str());
  }
  OGRGeometryH point = api.OGR_G_CreateGeometry(wkbPoint);
  // Longitude is x and comes first, in keeping with the axis order set in NewReference.
  api.OGR_G_AddPoint_2D(point, longitude, latitude);
  api.OGR_F_SetGeometryDirectly(feature, point);
  // CreateFeature does not take the feature over. It is destroyed below on success and failure
  // alike, and the point goes with it, since the feature owns it.
  const bool ok = api.OGR_L_CreateFeature(m_layer, feature) == OGRERR_NONE;
  api.OGR_F_Destroy(feature);
  return ok || Failed("write a feature", error);
}

// Lets many features be written under a single commit, which saves a database format from
// committing each one. FALSE asks for a real transaction only: a driver that would have to emulate
// it reports failure.
bool Dataset::StartTransaction(std::string& error) {
  Gdal().CPLErrorReset();
  return Gdal().GDALDatasetStartTransaction(m_dataset, FALSE) == OGRERR_NONE ||
         Failed("start a transaction", error);
}

// Belongs after the last feature and before Close, which does not commit a transaction still open.
bool Dataset::CommitTransaction(std::string& error) {
  Gdal().CPLErrorReset();
  return Gdal().GDALDatasetCommitTransaction(m_dataset) == OGRERR_NONE ||
         Failed("write a transaction", error);
}

namespace {

// Sets a feature's fields, in the layer's order, from values.
void SetFields(const Api& api, OGRFeatureH feature, const std::vector<FieldValue>& values) {
  // The index is both the position in values and the field's index, so values must not be longer
  // than the layer's field list.
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    if (const auto* number = std::get_if<double>(&values[i]))
      api.OGR_F_SetFieldDouble(feature, i, *number);
    else
      api.OGR_F_SetFieldString(feature, i, std::get<std::string>(values[i]).c_str());
  }
}

}  // namespace

// Ownership passes upward at each step, from ring to polygon to multipolygon to feature, so
// destroying the feature frees them all. An empty list of polygons gives an empty multipolygon.
bool Dataset::AddPolygonFeature(const std::vector<FieldValue>& values,
                                const std::vector<Polygon>& polygons, std::string& error) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  OGRFeatureH feature = api.OGR_F_Create(api.OGR_L_GetLayerDefn(m_layer));
  SetFields(api, feature, values);
  OGRGeometryH geometry = api.OGR_G_CreateGeometry(wkbMultiPolygon);
  for (const Polygon& polygon : polygons)
    api.OGR_G_AddGeometryDirectly(geometry, NewPolygon(polygon));
  api.OGR_F_SetGeometryDirectly(feature, geometry);
  const bool ok = api.OGR_L_CreateFeature(m_layer, feature) == OGRERR_NONE;
  api.OGR_F_Destroy(feature);
  return ok || Failed("write a feature", error);
}

// Sets the item on the layer and not on the dataset, so a layer must have been created first.
bool Dataset::SetLayerMetadataItem(const std::string& key, const std::string& value,
                                   std::string& error) {
  Gdal().CPLErrorReset();
  return Gdal().GDALSetMetadataItem(m_layer, key.c_str(), value.c_str(), nullptr) == CE_None ||
         Failed("set the layer's metadata", error);
}

bool Dataset::AddLineFeature(const std::vector<FieldValue>& values,
                             const std::vector<LinePiece>& pieces, bool multi,
                             const std::string& style, std::string& error) {
  const Api& api = Gdal();
  api.CPLErrorReset();
  OGRFeatureH feature = api.OGR_F_Create(api.OGR_L_GetLayerDefn(m_layer));
  SetFields(api, feature, values);
  OGRGeometryH geometry = nullptr;
  // Three pieces make a multi-line even when multi is false, and so do none, which gives an empty
  // one. The other branch is reached with exactly one piece, so front() has something to return.
  if (multi || pieces.size() != 1) {
    geometry = api.OGR_G_CreateGeometry(wkbMultiLineString);
    for (const auto& piece : pieces) api.OGR_G_AddGeometryDirectly(geometry, NewLineString(piece));
  } else {
    geometry = NewLineString(pieces.front());
  }
  api.OGR_F_SetGeometryDirectly(feature, geometry);
  // An OGR style string travels with the feature; an empty one leaves the feature without a style.
  if (!style.empty()) api.OGR_F_SetStyleString(feature, style.c_str());
  const bool ok = api.OGR_L_CreateFeature(m_layer, feature) == OGRERR_NONE;
  api.OGR_F_Destroy(feature);
  return ok || Failed("write a feature", error);
}

// Flushes and closes in two steps, each with its own error check. The dataset is closed even when
// the flush failed, since its handle has to be freed. A second call finds no dataset and returns
// true.
bool Dataset::Close(std::string& error) {
  if (m_dataset == nullptr) return true;
  const Api& api = Gdal();
  api.CPLErrorReset();
  api.GDALFlushCache(m_dataset);
  const bool flushed = api.CPLGetLastErrorType() < CE_Failure;
  // Must come before the reset below, which erases the message it copies. A later error from
  // closing then does not replace it: the caller gets the first failure.
  if (!flushed) Failed("write the file", error);
  api.CPLErrorReset();
  api.GDALClose(m_dataset);
  // Cleared before the last check can return, so that the destructor does not close the dataset
  // again after a failure.
  m_dataset = nullptr;
  m_layer = nullptr;
  // GDAL 3.6's GDALClose returns nothing: a failure shows only as the last error.
  if (flushed && api.CPLGetLastErrorType() >= CE_Failure) return Failed("close the file", error);
  return flushed;
}

// Reads the finished raster at source and has another driver write it to target, so the dataset
// that wrote source must be closed before this is called.
bool CopyAs(const char* driver, const std::string& source, const std::string& target,
            const std::vector<std::string>& options, std::string& error) {
  const Api* api = LoadApi(error);
  if (api == nullptr) return false;
  api->CPLErrorReset();
  GDALDriverH handle = api->GDALGetDriverByName(driver);
  if (handle == nullptr) {
    error = std::string("GDAL on this machine has no ") + driver + " driver";
    return false;
  }
  GDALDatasetH from =
      api->GDALOpenEx(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (from == nullptr) return Failed("read back the raster", error);
  std::vector<char*> list;
  for (const auto& option : options) list.push_back(const_cast<char*>(option.c_str()));
  list.push_back(nullptr);
  GDALDatasetH copy =
      api->GDALCreateCopy(handle, target.c_str(), from, FALSE, list.data(), nullptr, nullptr);
  bool ok = copy != nullptr || Failed("make the copy", error);
  if (copy != nullptr) {
    // The copy is closed while the source is still open, and the error state is reset first so
    // that the check sees the closing alone.
    api->CPLErrorReset();
    api->GDALClose(copy);
    ok = api->CPLGetLastErrorType() < CE_Failure || Failed("close the copy", error);
  }
  api->GDALClose(from);
  return ok;
}

#endif  // KELVOR_PLUGIN_MODULE

}  // namespace kelvor::cli::gdal

#else  // !KELVOR_HAVE_GDAL

namespace kelvor::cli::gdal {

namespace {

// The stubs below that can report an error do so through this function, so a build without GDAL
// gives the same explanation wherever it is first asked to write.
bool NotBuilt(std::string& error) {
  error = std::string("this build cannot write ") + kFormats +
          ": it was built without GDAL (Debian: apt-get install libgdal-dev, then build again)";
  return false;
}

}  // namespace

bool Built() {
  return false;
}
bool Load(std::string& error) {
  return NotBuilt(error);
}
// No stub opens a dataset, so there is nothing to close.
Dataset::~Dataset() = default;
bool Dataset::Create(const char*, const std::string&, int, int, int,
                     const std::vector<std::string>&, std::string& error, BandType) {
  return NotBuilt(error);
}
bool Dataset::SetGeoTransform(const std::array<double, 6>&, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::SetWgs84(std::string& error) {
  return NotBuilt(error);
}
bool Dataset::SetEpsg(int, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::SetMetadataItem(int, const std::string&, const std::string&, std::string& error) {
  return NotBuilt(error);
}
bool CopyAs(const char*, const std::string&, const std::string&, const std::vector<std::string>&,
            std::string& error) {
  return NotBuilt(error);
}
bool Dataset::SetBand(int, const std::string&, const std::string&, double, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::WriteWindow(int, int, int, int, const double*, std::string& error, int, int) {
  return NotBuilt(error);
}
int Dataset::BlockRows() const {
  // There is no error to return here; 1 is also what the GDAL build falls back to, and it keeps
  // the number of rows positive for a caller that steps by it.
  return 1;
}
bool Dataset::FlushBlocks(std::string& error) {
  return NotBuilt(error);
}
bool Dataset::CreateLineLayer(const std::string&, bool, const std::vector<Field>&,
                              const std::vector<std::string>&, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::CreatePolygonLayer(const std::string&, const std::vector<Field>&,
                                 const std::vector<std::string>&, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::CreatePointLayer(const std::string&, const std::vector<Field>&,
                               const std::vector<std::string>&, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::AddPointFeature(const std::vector<std::optional<FieldValue> >&, double, double,
                              std::string& error) {
  return NotBuilt(error);
}
bool Dataset::StartTransaction(std::string& error) {
  return NotBuilt(error);
}
bool Dataset::CommitTransaction(std::string& error) {
  return NotBuilt(error);
}
bool Dataset::SetLayerMetadataItem(const std::string&, const std::string&, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::AddPolygonFeature(const std::vector<FieldValue>&, const std::vector<Polygon>&,
                                std::string& error) {
  return NotBuilt(error);
}
bool Polygonize(const std::vector<std::int32_t>&, int, int, const std::array<double, 6>&,
                std::vector<ClassPolygon>&, std::string& error) {
  return NotBuilt(error);
}
bool CopyGeoreferenced(const std::string&, const char*, const std::string&,
                       const std::array<double, 6>&, int, const std::vector<std::string>&,
                       std::string& error) {
  return NotBuilt(error);
}
bool Dataset::AddLineFeature(const std::vector<FieldValue>&, const std::vector<LinePiece>&, bool,
                             const std::string&, std::string& error) {
  return NotBuilt(error);
}
bool Dataset::Close(std::string&) {
  // Succeeds because Create cannot have opened anything in this build.
  return true;
}

}  // namespace kelvor::cli::gdal

#endif  // KELVOR_HAVE_GDAL
