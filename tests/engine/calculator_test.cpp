// The calculator object: construction with and without its data files, the allocators and their
// failures (through the allocation seam), the error texts, the default ellipsoid and the location
// of the data files.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"
#include "wmm_calculator.h"

namespace {

using kelvor::test::BuildDataDirectory;
using kelvor::test::TempDataDir;

const std::string kLegendreAllocText =
    "Error:allocating in WMM_AllocateLegendreFunctionMemory.\r\n";
const std::string kModelAllocText = "Error:allocating in WMM_AllocateModelMemory.\r\n";
const std::string kGeoidAllocText = "Error:allocating in WMM_InitializeGeoid\r\n";
const std::string kGeoidNotLoadedText = "Error:initializing Geoid.\r\n";
const std::string kGridOpenText = "Error:in opening EGM9615.BIN file.\r\n";
const std::string kCoefficientOpenText = "Error:opening coefficient file.\r\n";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Disarms the allocation seam when a test leaves, whether or not the armed failure was used.
struct SeamGuard {
  ~SeamGuard() { kelvor::FailNthAllocation(0); }
};

TEST(CalculatorConstruction, with_both_data_files_is_ok_and_logs_nothing) {
  CWMMCalculator calc;
  EXPECT_TRUE(calc.m_ok);
  EXPECT_EQ(calc.m_log, "");
  EXPECT_EQ(calc.DataDirectory(), BuildDataDirectory());
  EXPECT_TRUE(calc.CoefficientsLoaded());
  EXPECT_EQ(calc.m_geoid.initialized, 1);
  EXPECT_EQ(calc.m_numTerms, 91);
}

TEST(CalculatorConstruction,
     missing_data_files_are_logged_in_order_and_the_other_file_still_loads) {
  struct Case {
    const char* name;
    bool withCoefficients, withGrid;
    std::string wantLog;
  };
  const Case kCases[] = {
      {"no coefficient file: only its text, the grid still loads", false, true,
       kCoefficientOpenText},
      {"no grid file", true, false, kGridOpenText},
      {"neither: coefficient text, then grid text", false, false,
       kCoefficientOpenText + kGridOpenText},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDataDir dir;
    if (c.withCoefficients) dir.LinkBuildFile("WMM.COF");
    if (c.withGrid) dir.LinkBuildFile("EGM9615.BIN");
    CWMMCalculator calc(dir.path());
    EXPECT_FALSE(calc.m_ok);
    EXPECT_EQ(calc.m_log, c.wantLog);
    EXPECT_EQ(calc.CoefficientsLoaded(), c.withCoefficients);
    EXPECT_EQ(calc.m_geoid.initialized, c.withGrid ? 1 : 0);
  }
}

// A calculator built without its data files reads neither (an empty directory logs nothing) and
// still gives what needs no data: calendar dates, the UTM convergence, and geoid heights from the
// grid another calculator read, as that calculator gives them.
TEST(CalculatorConstruction, without_data_files_reads_nothing_and_shares_another_grid) {
  TempDataDir empty;
  CWMMCalculator light(empty.path(), CWMMCalculator::WithoutDataFiles{});
  EXPECT_EQ(light.m_log, "");
  EXPECT_EQ(light.DataDirectory(), empty.path());
  EXPECT_FALSE(light.CoefficientsLoaded());
  EXPECT_EQ(light.m_geoid.initialized, 0);
  EXPECT_FALSE(light.m_ok);

  CWMMCalculator full;
  ASSERT_TRUE(full.m_ok) << full.m_log;
  for (const auto& [lat, lon] : {std::pair{39.9, 116.3}, {-33.9, 18.4}, {0.0, -180.0}}) {
    SCOPED_TRACE(std::to_string(lat) + ", " + std::to_string(lon));
    double fromFull = 0, fromLight = 0;
    ASSERT_TRUE(full.WMM_GetGeoidHeight(lat, lon, fromFull, full.m_geoid));
    ASSERT_TRUE(light.WMM_GetGeoidHeight(lat, lon, fromLight, full.m_geoid));
    EXPECT_EQ(fromLight, fromFull);
    GeodeticPoint point;
    point.latitude = lat;
    point.longitude = lon;
    UtmParameters a, b;
    ASSERT_TRUE(full.WMM_GetGridConvergence(point, a));
    ASSERT_TRUE(light.WMM_GetGridConvergence(point, b));
    EXPECT_EQ(b.convergence, a.convergence);
    EXPECT_EQ(b.zone, a.zone);
  }
  CalendarDate date;
  date.year = 2024;
  date.month = 7;
  date.day = 2;
  ASSERT_TRUE(light.WMM_DateToDecimalYear(date));
  EXPECT_DOUBLE_EQ(date.decimal_year, 2024.5);
  // Its own grid was never read: a lookup in it fails with the engine's message.
  double height = 0;
  EXPECT_FALSE(light.WMM_GetGeoidHeight(0, 0, height, light.m_geoid));
  EXPECT_EQ(light.m_log, kGeoidNotLoadedText);
}

TEST(CalculatorConstruction, data_directory_gets_its_trailing_slash) {
  TempDataDir dir;
  dir.LinkBuildFile("WMM.COF");
  dir.LinkBuildFile("EGM9615.BIN");
  std::string withoutSlash = dir.path();
  withoutSlash.pop_back();
  CWMMCalculator calc(withoutSlash);
  EXPECT_EQ(calc.DataDirectory(), dir.path());
  EXPECT_TRUE(calc.m_ok) << calc.m_log;
}

TEST(CalculatorConstruction, empty_data_directory_reads_from_the_current_directory) {
  TempDataDir dir;
  dir.LinkBuildFile("WMM.COF");
  dir.LinkBuildFile("EGM9615.BIN");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  bool ok = false;
  std::string log;
  {
    CWMMCalculator calc{std::string()};
    ok = calc.m_ok;
    log = calc.m_log;
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(ok) << log;
}

TEST(ModuleDirectory, is_the_directory_of_the_running_test_executable) {
  const std::string dir = GetModuleDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "engine_tests")) << dir;
}

TEST(ModuleDirectory, directory_of_path_keeps_everything_up_to_the_last_slash) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case kCases[] = {
      {"/opt/kelvor/bin/kelvor", "/opt/kelvor/bin/"},
      {"kelvor", ""},
      {"", ""},
      {"/kelvor", "/"},
      {"bin/kelvor", "bin/"},
      {"/opt/kelvor/bin/", "/opt/kelvor/bin/"},
      {"/opt/kel vor/bin.d/kelvor.exe", "/opt/kel vor/bin.d/"},
      {"C:\\tools\\calc.exe", ""},  // a backslash is an ordinary character on this platform
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kelvor::DirectoryOfPath(c.path), c.want);
  }
}

TEST(ErrorText, codes_outside_the_table_give_an_empty_text) {
  for (int code : {0, -1, 23, 24, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(CWMMCalculator::WMM_ErrorText(code), "");
  }
}

TEST(ErrorText, each_text_is_whole_lines_ending_in_cr_lf) {
  // Codes 1..21 are one line each, beginning "Error:"; the pane shows them line by line.
  for (int code = 1; code <= 21; ++code) {
    SCOPED_TRACE(code);
    const std::string text = CWMMCalculator::WMM_ErrorText(code);
    EXPECT_EQ(text.rfind("Error:", 0), 0u);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2);
  }
  // Code 22 is three lines; the middle one names where to get the file and ends ". \r\n".
  const std::string text = CWMMCalculator::WMM_ErrorText(22);
  const std::string first = "Error: Your system needs Big endian version of EGM9615.BIN.\r\n";
  const std::string last = "Replace the existing EGM9615.BIN file with the downloaded one.\r\n";
  ASSERT_GT(text.size(), first.size() + last.size());
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  const std::string middle = text.substr(first.size(), text.size() - first.size() - last.size());
  EXPECT_EQ(middle.find("\r\n"), middle.size() - 2) << middle;
  EXPECT_EQ(middle.substr(middle.size() - 4), ". \r\n");
}

// The documentation is looked for beside the executable's directory the way each layout puts
// it: <prefix>/bin with <prefix>/share/doc/kelvor (a default /usr/local installation, and the
// build tree), and <prefix>/lib/kelvor with <prefix>/share/doc/kelvor (the packaged layout).
TEST(Documentation, is_found_from_the_executables_directory_in_each_layout) {
  TempDataDir root;
  namespace fs = std::filesystem;
  for (const char* doc : {"usr/local/share/doc/kelvor", "usr/share/doc/kelvor"})
    fs::create_directories(root.FilePath(doc));
  for (const char* dir : {"usr/local/bin", "usr/lib/kelvor", "opt/bin", "usr/bin"})
    fs::create_directories(root.FilePath(dir));
  root.Write("usr/local/share/doc/kelvor/README.md", "local");
  root.Write("usr/share/doc/kelvor/README.md", "packaged");
  const struct {
    const char* name;
    std::string executableDirectory;
    std::string want;
  } kCases[] = {
      {"/usr/local/bin", root.FilePath("usr/local/bin/"),
       root.FilePath("usr/local/share/doc/kelvor/README.md")},
      {"without the trailing slash", root.FilePath("usr/local/bin"),
       root.FilePath("usr/local/share/doc/kelvor/README.md")},
      {"/usr/lib/kelvor", root.FilePath("usr/lib/kelvor/"),
       root.FilePath("usr/share/doc/kelvor/README.md")},
      {"/usr/bin", root.FilePath("usr/bin/"), root.FilePath("usr/share/doc/kelvor/README.md")},
      // Neither candidate exists: the first is named, where an installation would put it.
      {"nothing installed", root.FilePath("opt/bin/"),
       root.FilePath("opt/share/doc/kelvor/README.md")},
      {"no directory known", "", "/usr/share/doc/kelvor/README.md"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kelvor::DocumentationPath(c.executableDirectory), c.want);
  }

  // The build tree: bin/ of this test has the build's own copy of README.md beside it.
  const std::string built = kelvor::DocumentationPath(BuildDataDirectory());
  const auto contents = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  EXPECT_TRUE(fs::is_regular_file(built)) << built;
  EXPECT_EQ(contents(built), contents(std::string(KELVOR_SOURCE_DIR) + "/README.md")) << built;
}

TEST(Documentation, file_url_encodes_every_byte_but_the_plain_ones) {
  const struct {
    std::string path, want;
  } kCases[] = {
      {"/usr/share/doc/kelvor/README.md", "file:///usr/share/doc/kelvor/README.md"},
      {"/home/a b/x~y_z-1.md", "file:///home/a%20b/x~y_z-1.md"},
      {"/tmp/%#?&\xE5\x8C\x97", "file:///tmp/%25%23%3F%26%E5%8C%97"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kelvor::FileUrl(c.path), c.want);
  }
}

TEST(Defaults, eccentricity_squared_is_the_square_of_the_stored_eccentricity_bit_for_bit) {
  CWMMCalculator calc;
  const Ellipsoid& e = calc.m_ellipsoid;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(e.eccentricity_sq),
            std::bit_cast<std::uint64_t>(e.eccentricity * e.eccentricity));
  // e^2 = 1 - b^2/a^2 rounds to ...592; squaring the rounded e lands one unit lower.
  EXPECT_EQ(e.eccentricity_sq, 0.006694380004260591);
  EXPECT_NE(e.eccentricity_sq, 0.006694380004260592);
  // WGS 84 publishes e^2 = 0.00669437999014 (from a and f); b = 6356.7523142 km is rounded, so
  // the two agree to about 1e-11.
  EXPECT_NEAR(e.eccentricity_sq, 0.00669437999014, 2e-11);
}

TEST(Allocation, new_model_is_zeroed_with_four_cleared_arrays_of92_entries) {
  CWMMCalculator calc;
  const auto model = calc.WMM_AllocateModelMemory(calc.m_numTerms);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->spare, 0);
  EXPECT_EQ(model->epoch, 0);
  EXPECT_EQ(model->n_max, 0);
  EXPECT_EQ(model->n_max_secvar, 0);
  EXPECT_EQ(model->secvar_used, 0);
  EXPECT_STREQ(model->model_name, "");
  // Entry 91 is the last one; reading it is out of bounds (and caught by ASan) if the arrays are
  // shorter than 92.
  for (const auto* array : {&model->main_g, &model->main_h, &model->secvar_g, &model->secvar_h})
    for (std::size_t i = 0; i < kelvor::kModelArraySize; ++i) EXPECT_EQ((*array)[i], 0.0) << i;
  EXPECT_EQ(calc.m_log, "");
}

TEST(Allocation, legendre_table_has92_entries_whatever_the_term_count) {
  CWMMCalculator calc;
  calc.m_numTerms = 3;
  const auto table = calc.WMM_AllocateLegendreFunctionMemory();
  ASSERT_NE(table, nullptr);
  for (std::size_t i = 0; i < kelvor::kModelArraySize; ++i) {
    table->Pcup[i] = 1.0;
    table->dPcup[i] = 1.0;
  }
  EXPECT_EQ(table->Pcup[91] + table->dPcup[91], 2.0);
  EXPECT_EQ(calc.m_log, "");
}

// Construction makes 11 engine allocations in this order: m_model's record and its main_g,
// main_h, secvar_g, secvar_h arrays (1..5), the same for m_timedModel (6..10), the geoid buffer
// (11). Failing each one in turn must log exactly the matching texts, stop exactly the
// allocations that depend on it, and leave a calculator that destroys cleanly (leaks show under
// ASan/LSan and valgrind).
TEST(AllocationFailure, construction_counts_eleven_allocations) {
  const long before = kelvor::AllocationCount();
  CWMMCalculator calc;
  EXPECT_EQ(kelvor::AllocationCount() - before, 11);
  EXPECT_TRUE(calc.m_ok);
}

TEST(AllocationFailure, each_failed_model_allocation_is_logged_twice_and_no_file_is_read) {
  SeamGuard guard;
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const bool mainFails = n <= 5;
    kelvor::FailNthAllocation(n);
    const long before = kelvor::AllocationCount();
    CWMMCalculator calc;
    const long made = kelvor::AllocationCount() - before;
    kelvor::FailNthAllocation(0);
    // Once the failing set's allocation fails, its later arrays are not tried; the other set
    // is allocated all the same (5 allocations) and nothing else follows.
    EXPECT_EQ(made, mainFails ? n + 5 : n);
    EXPECT_FALSE(calc.m_ok);
    EXPECT_EQ(calc.m_log, Repeat(kModelAllocText, 2));
    EXPECT_EQ(calc.m_model == nullptr, mainFails);
    EXPECT_EQ(calc.m_timedModel == nullptr, !mainFails);
    // No defaults, no files.
    EXPECT_EQ(calc.m_ellipsoid.semi_major_axis, 0);
    EXPECT_FALSE(calc.CoefficientsLoaded());
    EXPECT_EQ(calc.m_geoid.initialized, 0);
    EXPECT_EQ(calc.m_geoid.heights, nullptr);
  }
}

TEST(AllocationFailure, both_models_failing_logs_the_text_three_times) {
  SeamGuard guard;
  struct Case {
    const char* name;
    int first, count;
    long wantAllocations;
  };
  const Case kCases[] = {
      {"both records", 1, 2, 2},
      {"m_model's main_h, then m_timedModel's record", 3, 2, 4},
      {"m_model's secvar_h, then m_timedModel's record", 5, 2, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    kelvor::FailNthAllocation(c.first, c.count);
    const long before = kelvor::AllocationCount();
    CWMMCalculator calc;
    const long made = kelvor::AllocationCount() - before;
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(made, c.wantAllocations);
    EXPECT_FALSE(calc.m_ok);
    EXPECT_EQ(calc.m_log, Repeat(kModelAllocText, 3));
    EXPECT_EQ(calc.m_model, nullptr);
    EXPECT_EQ(calc.m_timedModel, nullptr);
  }
}

TEST(AllocationFailure, geoid_buffer_failure_logs_code3_and_later_lookups_code5) {
  SeamGuard guard;
  kelvor::FailNthAllocation(11);
  CWMMCalculator calc;
  kelvor::FailNthAllocation(0);
  EXPECT_FALSE(calc.m_ok);
  EXPECT_EQ(calc.m_log, kGeoidAllocText);
  EXPECT_TRUE(calc.CoefficientsLoaded());
  EXPECT_EQ(calc.m_geoid.initialized, 0);
  double height = -1;
  EXPECT_FALSE(calc.WMM_GetGeoidHeight(10, 10, height, calc.m_geoid));
  EXPECT_EQ(height, -1);
  EXPECT_EQ(calc.m_log, kGeoidAllocText + kGeoidNotLoadedText);
}

TEST(AllocationFailure, legendre_table_failure_logs_code1_once_and_gives_no_table) {
  SeamGuard guard;
  CWMMCalculator calc;
  // 1: the record, 2: the value array, 3: the derivative array.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string logBefore = calc.m_log;
    kelvor::FailNthAllocation(n);
    const long before = kelvor::AllocationCount();
    const auto table = calc.WMM_AllocateLegendreFunctionMemory();
    EXPECT_EQ(kelvor::AllocationCount() - before, n);
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(calc.m_log, logBefore + kLegendreAllocText);
  }
}

TEST(AllocationFailure, model_allocator_logs_code2_once_and_keeps_earlier_text) {
  SeamGuard guard;
  CWMMCalculator calc;
  calc.m_log = "earlier\r\n";
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    kelvor::FailNthAllocation(n);
    EXPECT_EQ(calc.WMM_AllocateModelMemory(91), nullptr);
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(calc.m_log, "earlier\r\n" + Repeat(kModelAllocText, n));
  }
}

}  // namespace
