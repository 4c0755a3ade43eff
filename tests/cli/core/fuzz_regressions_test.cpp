// Replays the inputs that once failed kelvor-cli's fuzz targets, with the checks the targets make
// (fuzz/cli_properties.h), and shows the fault each one found as a plain case.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_properties.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "text/csv.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of one target's directory; a directory that does not exist has none.
std::vector<fs::path> Inputs(const char* target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(KELVOR_FUZZ_REGRESSIONS_DIR) / target;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  return files;
}

TEST(FuzzRegressions, csv_lines_come_back_unchanged_through_the_writer) {
  const auto files = Inputs("csv_line");
  EXPECT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(fuzz::CheckCsvLine(ReadBytes(file)), "");
  }
}

TEST(FuzzRegressions, coordinates_numbers_and_dates_keep_their_properties) {
  for (const auto& file : Inputs("coordinate")) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(fuzz::CheckCliText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              "");
  }
}

// Found by fuzz_csv_line: a quoted cell that began with a tab was written unquoted, and the
// reader, which trims white space around unquoted cells, lost the tab.
TEST(CsvRow, quotes_cells_with_white_space_at_either_end_so_they_read_back) {
  const std::string kCells[] = {"\tlead", "trail\t", "\vv", "f\f", " space", "in side", ""};
  for (const std::string& cell : kCells) {
    SCOPED_TRACE(testing::PrintToString(cell));
    std::string row = CsvRow({{"cell", cell}});
    ASSERT_EQ(row.back(), '\n');
    row.pop_back();
    std::vector<std::string> cells;
    std::string error;
    ASSERT_TRUE(SplitCsvLine(row, cells, error)) << error;
    EXPECT_EQ(cells, std::vector<std::string>{cell});
  }
  // Inner white space needs no quotes.
  EXPECT_EQ(CsvRow({{"cell", std::string("in side")}}), "in side\n");
}

}  // namespace
}  // namespace kelvor::cli
