// column N [DATA_DIR]: the declination and its uncertainty at N random places (heights 0 to
// 10 km above mean sea level, dates 2025 to 2030) in one call on every processor, and the
// range of what came out.
//
//   $ column 1000000
//   1000000 points: declination -180 to 180 degrees, uncertainty 0.24 to 8.7 degrees
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "kelvor/version.h"

int main(int argc, char** argv) {
  using namespace kelvor::geomag;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: column N [DATA_DIR]\n");
    return 2;
  }
  const std::size_t n = std::strtoul(argv[1], nullptr, 10);
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> lat(-89, 89), lon(-180, 180), height(0, 10000),
      year(2025, 2030);
  std::vector<double> lats(n), lons(n), heights(n), years(n), d(n), sigma(n);
  for (std::size_t i = 0; i < n; ++i) {
    lats[i] = lat(random);
    lons[i] = lon(random);
    heights[i] = height(random);
    years[i] = year(random);
  }
  try {
    const auto catalogue =
        Catalogue::Open(argc == 3 ? argv[2] : std::string(InstalledDataDirectory()));
    const ColumnOutput outputs[] = {{Quantity::kDeclination, d},
                                    {Quantity::kDeclinationUncertainty, sigma}};
    ColumnOptions options;
    options.threads = 0;  // one per processor
    ComputeColumns(catalogue, ModelChoice::Automatic(), {lats, lons, heights, years}, outputs,
                   options);
  } catch (const Error& e) {
    std::fprintf(stderr, "column: %s (%s)\n", e.what(), std::string(e.code()).c_str());
    return 1;
  }
  if (n == 0) return 0;
  const auto [dLow, dHigh] = std::minmax_element(d.begin(), d.end());
  // The uncertainty is NaN in the blackout zone: its range is over the others.
  std::vector<double> defined;
  std::copy_if(sigma.begin(), sigma.end(), std::back_inserter(defined),
               [](double s) { return s == s; });
  const auto [sLow, sHigh] = std::minmax_element(defined.begin(), defined.end());
  std::printf("%zu points: declination %.0f to %.0f degrees, uncertainty %.2g to %.2g degrees\n", n,
              *dLow, *dHigh, defined.empty() ? 0.0 : *sLow, defined.empty() ? 0.0 : *sHigh);
  return 0;
}
