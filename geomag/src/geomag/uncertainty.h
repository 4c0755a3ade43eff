// The published error model of the World Magnetic Model: the one-sigma uncertainty of each
// element of a result, global averages from the model's technical report, with the declination's
// growing as the horizontal intensity H shrinks.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::geomag {

// One row of models/uncertainty.csv: one-sigma uncertainties of the elements (nT, degrees) and
// the two terms of the declination's, which depends on H.
struct ErrorModel {
  std::string model;
  double x = 0, y = 0, z = 0, h = 0, f = 0;
  double inclination = 0;        // degrees
  double declination_floor = 0;  // degrees
  double declination_nt = 0;     // degrees times nT
};

// The one-sigma uncertainty of a result.
struct FieldUncertainty {
  double declination = 0, inclination = 0;   // degrees
  double x = 0, y = 0, z = 0, h = 0, f = 0;  // nT
};

// Reads the table (header "model,X_nT,Y_nT,Z_nT,H_nT,F_nT,I_deg,D_deg_floor,D_deg_nT,source");
// false with one line naming the file (and the line) otherwise.
bool ReadErrorModels(const std::string& path, std::vector<ErrorModel>& table, std::string& error);

// The row of the model named model (as --model names it, letters in any case), or nullptr.
const ErrorModel* FindErrorModel(std::span<const ErrorModel> table, std::string_view model);

// Below this horizontal intensity (nT) the declination is a blackout: a compass is useless there
// (see kCompassUnreliableNt) and the error model's D_deg_nT / H term, which grows without bound as
// H goes to 0, no longer describes an error anyone can use.
inline constexpr double kDeclinationBlackoutNt = 2000;

// The uncertainty of a result whose horizontal intensity is h (nT): the row's values, and for
// the declination sqrt(floor^2 + (D_deg_nT / H)^2) degrees; NaN (undefined) for the declination
// where h is below kDeclinationBlackoutNt or not a number.
FieldUncertainty UncertaintyAt(const ErrorModel& row, double h);

// Both: the uncertainty of a result of the model named model, or nullopt when the table has no
// row for it.
std::optional<FieldUncertainty> Uncertainty(std::span<const ErrorModel> table,
                                            std::string_view model, double h);

}  // namespace kelvor::geomag
