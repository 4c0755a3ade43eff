// Reading back what the GIS writers wrote, with GDAL linked into the test (kelvor-cli itself
// loads it only when writing).
#pragma once

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvor::cli::test {

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(dataset); }
};
using OpenDataset = std::unique_ptr<void, DatasetCloser>;

inline OpenDataset OpenForReading(const std::string& name, unsigned kind) {
  GDALAllRegister();
  return OpenDataset(GDALOpenEx(name.c_str(), kind | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

// A metadata item of a dataset, band or layer, or "(none)".
inline std::string Item(void* object, const std::string& key) {
  const char* value = GDALGetMetadataItem(object, key.c_str(), nullptr);
  return value ? value : "(none)";
}

// Whether a spatial reference is WGS 84 longitude/latitude, as EPSG:4326.
inline bool IsWgs84(OGRSpatialReferenceH srs) {
  if (srs == nullptr) return false;
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs84, 4326);
  const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
  const bool same = OSRIsSameEx(srs, wgs84, options) != 0;
  OSRRelease(wgs84);
  return same;
}

// The fields every contour layer has, each of the type OGR reads it as: value Real; element,
// unit, model and date text (a GeoJSON reader takes a text date such as 2026-01-01 for a Date:
// dateType).
inline void ExpectContourSchema(OGRLayerH layer, OGRFieldType dateType = OFTString) {
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  const std::pair<const char*, OGRFieldType> fields[] = {{"value", OFTReal},
                                                         {"element", OFTString},
                                                         {"unit", OFTString},
                                                         {"model", OFTString},
                                                         {"date", dateType}};
  for (const auto& [name, type] : fields) {
    const int index = OGR_FD_GetFieldIndex(definition, name);
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, index)), type) << name;
  }
}

// A one-dimensional coordinate variable of a NetCDF file, read with GDAL's multidimensional API.
inline std::vector<double> CoordinateVariable(const std::string& path, const char* name) {
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_MULTIDIM_RASTER | GDAL_OF_READONLY,
                                    nullptr, nullptr, nullptr);
  std::vector<double> values;
  if (dataset == nullptr) return values;
  GDALGroupH root = GDALDatasetGetRootGroup(dataset);
  GDALMDArrayH array = root ? GDALGroupOpenMDArray(root, name, nullptr) : nullptr;
  if (array != nullptr) {
    std::size_t count = 0;
    GDALDimensionH* dimensions = GDALMDArrayGetDimensions(array, &count);
    if (count == 1) {
      values.resize(static_cast<std::size_t>(GDALDimensionGetSize(dimensions[0])));
      const GUInt64 start[1] = {0};
      const std::size_t sizes[1] = {values.size()};
      GDALExtendedDataTypeH type = GDALExtendedDataTypeCreate(GDT_Float64);
      if (!GDALMDArrayRead(array, start, sizes, nullptr, nullptr, type, values.data(), nullptr, 0))
        values.clear();
      GDALExtendedDataTypeRelease(type);
    }
    GDALReleaseDimensions(dimensions, count);
    GDALMDArrayRelease(array);
  }
  if (root != nullptr) GDALGroupRelease(root);
  GDALClose(dataset);
  return values;
}

}  // namespace kelvor::cli::test
