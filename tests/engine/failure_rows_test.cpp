// The texts of the engine's failure rows, word for word, and their order in a request that fails
// in more than one place. The other engine tests compare their logs with WMM_ErrorText(code);
// this table pins what those codes say, as the dialog's pane shows it. Leaks on these paths are
// caught by running the suite under AddressSanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"
#include "wmm_calculator.h"

namespace {

struct SeamGuard {
  ~SeamGuard() { kelvor::FailNthAllocation(0); }
};

// Every text of the table, 1 to 22, exactly as published; the spacing after "Error:" differs
// between texts and is part of each.
TEST(FailureRows, each_code_has_its_exact_text) {
  // Code 22's middle line names the documentation: from this test's bin/, the build tree's copy
  // in share/doc/kelvor beside it.
  const std::string readme =
      std::filesystem::canonical(std::filesystem::path(kelvor::test::BuildDataDirectory()) /
                                 "../share/doc/kelvor/README.md")
          .string();
  const struct {
    int code;
    std::string text;
  } kCases[] = {
      {1, "Error:allocating in WMM_AllocateLegendreFunctionMemory.\r\n"},
      {2, "Error:allocating in WMM_AllocateModelMemory.\r\n"},
      {3, "Error:allocating in WMM_InitializeGeoid\r\n"},
      {4, "Error:in setting default values.\r\n"},
      {5, "Error:initializing Geoid.\r\n"},
      {6, "Error:opening WMM.COF.\r\n"},
      {7, "Error:opening WMMSV.COF.\r\n"},
      {8, "Error:reading Magnetic Model.\r\n"},
      {9, "Error:printing Command Prompt introduction.\r\n"},
      {10, "Error:converting from geodetic co-ordinates to spherical co-ordinates.\r\n"},
      {11, "Error:in time modifying the Magnetic model\r\n"},
      {12, "Error:in Geomagnetic.\r\n"},
      {13, "Error:printing user data.\r\n"},
      {14, "Error:allocating in WMM_SummationSpecial.\r\n"},
      {15, "Error:allocating in WMM_SecVarSummationSpecial.\r\n"},
      {16, "Error:in opening EGM9615.BIN file.\r\n"},
      {17, "Error: Latitude OR Longitude out of range in WMM_GetGeoidHeight.\r\n"},
      {18, "Error:allocating in WMM_PcupHigh.\r\n"},
      {19, "Error:allocating in WMM_PcupLow.\r\n"},
      {20, "Error:opening coefficient file.\r\n"},
      {21, "Error: UnitDepth too large.\r\n"},
      {22,
       "Error: Your system needs Big endian version of EGM9615.BIN.\r\n"
       "Please download this file from the Kelvor documentation at file://" +
           readme +
           ". \r\n"
           "Replace the existing EGM9615.BIN file with the downloaded one.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CWMMCalculator::WMM_ErrorText(c.code), c.text);
  }
}

TEST(FailureRows, a_request_logs_year_month_and_field_failures_in_the_order_its_steps_run) {
  // At the geodetic pole (geocentric latitude 90 too) a request allocates, in order: the Legendre
  // table record and its two arrays, PcupLow's factor array, then the main and the secular pole
  // sums' arrays. Year 2024 and month 13 are logged before the field is computed.
  const std::string kYear = "Error:the Year out of range 2010-2015,set default 2010.\r\n";
  const std::string kMonth = "Error:The Month entered is invalid, valid months are '1 to 12'\r\n";
  struct Case {
    int allocation;
    const char* text;
  };
  const Case kCases[] = {
      {1, "Error:allocating in WMM_AllocateLegendreFunctionMemory.\r\n"},
      {3, "Error:allocating in WMM_AllocateLegendreFunctionMemory.\r\n"},
      {4, "Error:allocating in WMM_PcupLow.\r\n"},
      {5, "Error:allocating in WMM_SummationSpecial.\r\n"},
      {6, "Error:allocating in WMM_SecVarSummationSpecial.\r\n"},
  };
  SeamGuard guard;
  for (const Case& c : kCases) {
    SCOPED_TRACE("allocation " + std::to_string(c.allocation));
    CWMMCalculator calc;
    ASSERT_EQ(calc.m_log, "");
    kelvor::FailNthAllocation(c.allocation);
    calc.ComputeDeclination(2024, 13, 30.0, 90.0);
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(calc.m_log, kYear + kMonth + c.text);

    // The seam was used up: the next request logs only its own date messages.
    calc.m_log.clear();
    calc.ComputeDeclination(2024, 13, 30.0, 90.0);
    EXPECT_EQ(calc.m_log, kYear + kMonth);
  }
}

}  // namespace
