// point LAT LON YYYY-MM-DD [DATA_DIR]: every quantity libkelvor computes at a place (0 m above
// mean sea level) on a date, one "name,value" line each, in the shortest text that reads back as
// the same double.
//
//   $ point 39.9 116.3 2026-06-01
//   model,WMM2025
//   declination,-7.513763886611401
//   ...
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "kelvor/version.h"

int main(int argc, char** argv) {
  using namespace kelvor::geomag;
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: point LAT LON YYYY-MM-DD [DATA_DIR]\n");
    return 2;
  }
  CalendarDate date;
  if (std::sscanf(argv[3], "%4d-%2d-%2d", &date.year, &date.month, &date.day) != 3) {
    std::fprintf(stderr, "point: %s is not a date YYYY-MM-DD\n", argv[3]);
    return 2;
  }
  try {
    const auto catalogue =
        Catalogue::Open(argc == 5 ? argv[4] : std::string(InstalledDataDirectory()));
    Calculator calculator(catalogue);
    const Place place{std::strtod(argv[1], nullptr), std::strtod(argv[2], nullptr), 0};
    const FieldResult result = calculator.Compute(place, DecimalYearOf(date));
    std::printf("model,%s\n", result.model.key.c_str());
    for (const QuantityDescription& q : Quantities()) {
      char text[32];
      const auto end = std::to_chars(text, text + sizeof text, result.Value(q.quantity)).ptr;
      std::printf("%.*s,%.*s\n", static_cast<int>(q.name.size()), q.name.data(),
                  static_cast<int>(end - text), text);
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "point: %s (%s)\n", e.what(), std::string(e.code()).c_str());
    return 1;
  }
  return 0;
}
