// The texts of the engine's failure rows, word for word, and their order in a request that fails
// in more than one place. The other engine tests compare their logs with WMM_ErrorText(code);
// this table pins what those codes say, as the dialog's pane shows it. Leaks on these paths are
// caught by running the suite under AddressSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "wmm_calculator.h"

namespace {

struct SeamGuard {
  ~SeamGuard() { kelvor::FailNthAllocation(0); }
};

TEST(FailureRows, EachCodeAnOperationLogsHasItsExactText) {
  struct Row {
    int code;
    const char* text;
  };
  // The spacing after "Error:" differs between texts and is part of each.
  const Row kRows[] = {
      {1, "Error:allocating in WMM_AllocateLegendreFunctionMemory.\r\n"},
      {2, "Error:allocating in WMM_AllocateModelMemory.\r\n"},
      {3, "Error:allocating in WMM_InitializeGeoid\r\n"},
      {5, "Error:initializing Geoid.\r\n"},
      {14, "Error:allocating in WMM_SummationSpecial.\r\n"},
      {15, "Error:allocating in WMM_SecVarSummationSpecial.\r\n"},
      {16, "Error:in opening EGM9615.BIN file.\r\n"},
      {17, "Error: Latitude OR Longitude out of range in WMM_GetGeoidHeight.\r\n"},
      {18, "Error:allocating in WMM_PcupHigh.\r\n"},
      {19, "Error:allocating in WMM_PcupLow.\r\n"},
      {20, "Error:opening coefficient file.\r\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(CWMMCalculator::WMM_ErrorText(row.code), row.text);
  }
}

TEST(FailureRows, ARequestLogsYearMonthAndFieldFailuresInTheOrderItsStepsRun) {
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
