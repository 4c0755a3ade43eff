// Plugin modules for the loader's tests, one for each way a module can be: FIXTURE_KIND 0 hands
// over the table the test expects (strlen and atoi of the C library), 1 the same table for
// another plugin interface, 2 a table of other functions, 3 no entry point of that name.
#include <cstdlib>
#include <cstring>

#include "core/plugin.h"

namespace {

#if FIXTURE_KIND == 2
#define FIXTURE_FUNCTIONS(X) X(strlen)
#else
#define FIXTURE_FUNCTIONS(X) X(strlen) X(atoi)
#endif

struct Table {
#define FIXTURE_MEMBER(name) decltype(&::name) name = nullptr;
  FIXTURE_FUNCTIONS(FIXTURE_MEMBER)
#undef FIXTURE_MEMBER
};

}  // namespace

#if FIXTURE_KIND == 0 || FIXTURE_KIND == 2
KELVOR_PLUGIN_ENTRY(kelvor_fixture_plugin, Table, FIXTURE_FUNCTIONS(KELVOR_PLUGIN_ADDRESS),
                    FIXTURE_FUNCTIONS(KELVOR_PLUGIN_NAME))
#elif FIXTURE_KIND == 1
extern "C" __attribute__((visibility("default"))) const kelvor::cli::PluginTable*
kelvor_fixture_plugin() {
  static const Table functions = {FIXTURE_FUNCTIONS(KELVOR_PLUGIN_ADDRESS)};
  static const kelvor::cli::PluginTable table = {kelvor::cli::kPluginInterface + 1, sizeof(Table),
                                                 FIXTURE_FUNCTIONS(KELVOR_PLUGIN_NAME), &functions};
  return &table;
}
#else
KELVOR_PLUGIN_ENTRY(kelvor_other_plugin, Table, FIXTURE_FUNCTIONS(KELVOR_PLUGIN_ADDRESS),
                    FIXTURE_FUNCTIONS(KELVOR_PLUGIN_NAME))
#endif
