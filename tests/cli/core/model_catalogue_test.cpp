// The catalogue of the field-model library's models: the model of each date (IGRF14 before
// 2010.0, the WMM of the date from then on, nothing before 1900.0), the validity warnings, models
// kept per catalogue, and the published error model of WMM2020 and WMM2025.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/coefficient_check.h"
#include "geomag/model_catalogue.h"
#include "geomag/sha256.h"
#include "geomag/shipped_models.h"

namespace kelvor::cli {
namespace {

using test::TempDir;
using test::WriteFile;

// EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
// returns one. A name that does not parse is therefore recorded as a failure, and the test goes on
// with the choice as the parser left it.
CatalogueChoice Choice(const std::string& model, const std::string& cof = "") {
  CatalogueChoice choice;
  std::string error;
  EXPECT_TRUE(ParseCatalogueChoice(model, cof, choice, error)) << error;
  return choice;
}

TEST(ModelCatalogueTest, chooses_the_model_of_each_date) {
  struct Case {
    std::string model;
    double year;
    std::string picked;  // empty: refused
  };
  // A model starts on its first year: 2014.999 is still WMM2010 and 2015.0 is already WMM2015v2.
  // From 2030.0 on, auto stays with WMM2025 instead of refusing. A named WMM is picked for a year
  // far outside its validity (WMM2020 at 1850), while IGRF14 is refused before 1900 even when
  // named. Names are read in either case, and the picked name has the catalogue's spelling.
  const Case cases[] = {
      {"auto", 1899.99, ""},
      {"auto", 1900.0, "IGRF14"},
      {"auto", 1950.5, "IGRF14"},
      {"auto", 2009.99, "IGRF14"},
      {"auto", 2010.0, "WMM2010"},
      {"auto", 2014.999, "WMM2010"},
      {"auto", 2015.0, "WMM2015v2"},
      {"auto", 2020.0, "WMM2020"},
      {"auto", 2029.99, "WMM2025"},
      {"auto", 2030.0, "WMM2025"},
      {"igrf14", 1899.99, ""},
      {"IGRF14", 1900.0, "IGRF14"},
      {"IGRF14", 2026.0, "IGRF14"},
      {"IGRF14", 2030.0, "IGRF14"},
      {"WMM2020", 1850.0, "WMM2020"},
      {"auto", 0.5, ""},
      // The high-resolution model where it is valid, the standard choice elsewhere.
      {"auto-hr", 1899.99, ""},
      {"auto-hr", 1950.5, "IGRF14"},
      {"auto-hr", 2024.999, "WMM2020"},
      {"AUTO-HR", 2025.0, "WMMHR2025"},
      {"auto-hr", 2029.99, "WMMHR2025"},
      {"auto-hr", 2030.0, "WMM2025"},
      {"WMMHR2025", 2031.0, "WMMHR2025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " at " + std::to_string(c.year));
    const ShippedModel* pick = nullptr;
    std::string error;
    // PickModel gets only the choice and the year, so the rule by date is tested here apart from
    // loading, which Select does in the tests below.
    const bool ok = PickModel(Choice(c.model), c.year, pick, error);
    EXPECT_EQ(ok, !c.picked.empty()) << error;
    if (ok) {
      // ASSERT leaves the test before the next line could read through a null pointer.
      ASSERT_NE(pick, nullptr);
      EXPECT_EQ(pick->name, c.picked);
    }
  }
  const ShippedModel* pick = nullptr;
  std::string error;
  // The year in digits enough to show it before 1900: 1899.9999999 is not "1900.000".
  for (const auto& [year, text] :
       {std::pair{1890.0, "1890.000"}, std::pair{1899.9999999, "1899.9999999"},
        std::pair{1899.9996, "1899.9996"}}) {
    EXPECT_FALSE(PickModel(Choice("auto"), year, pick, error));
    // Three decimals are the least shown, as in 1890.000. With three, 1899.9996 would round to
    // 1900.000 and contradict the message, so it gets a fourth.
    EXPECT_EQ(error, "no model applies before 1900: decimal year " + std::string(text) +
                         " is before IGRF14 (1900 to 2030), the earliest model");
  }
}

// A validity warning shows the year beyond the limit it is beyond, in as many digits as that
// takes.
TEST(ModelCatalogueTest, validity_warnings_show_the_year_outside) {
  // For this model the end of the validity is outside it: 2030.0 warns and 2029.9999999 does not.
  const ModelInfo wmm{"WMM-2025", 2025, 2025, 2030};
  // Digits are added until the shown year is on the same side of the limit as the real one.
  // 2024.99996 rounds to 2025 with three decimals and with four, so five are shown.
  for (const auto& [year, text] :
       {std::pair{2031.0, "2031.000"}, std::pair{2030.0, "2030.000"},
        std::pair{2030.0000001, "2030.0000001"}, std::pair{2024.9999999, "2024.9999999"},
        std::pair{2024.99996, "2024.99996"}, std::pair{1.5, "1.500"}})
    EXPECT_EQ(ValidityWarning(year, wmm),
              "decimal year " + std::string(text) +
                  " is outside the validity of WMM-2025 (2025 to 2030)");
  EXPECT_EQ(ValidityWarning(2029.9999999, wmm), "");
}

TEST(ModelCatalogueTest, refuses_unknown_names_and_a_named_model_with_cof) {
  CatalogueChoice choice;
  std::string error;
  // The message lists WMM2015 next to WMM2015v2: both can be named, though auto takes WMM2015v2
  // for 2015.0.
  EXPECT_FALSE(ParseCatalogueChoice("IGRF13", "", choice, error));
  EXPECT_EQ(error,
            "unknown model \"IGRF13\"; choose auto, auto-hr or one of IGRF14, WMM2010, WMM2015, "
            "WMM2015v2, WMM2020, WMM2025, WMMHR2025");
  EXPECT_FALSE(ParseCatalogueChoice("IGRF14", "x.COF", choice, error));
  EXPECT_EQ(error,
            "--model IGRF14 and --cof x.COF exclude each other: --cof is one coefficient "
            "file for every date");
  // With auto there is no conflict: the file takes the place of the choice by date, which the kind
  // kFile records.
  ASSERT_TRUE(ParseCatalogueChoice("auto", "x.COF", choice, error));
  EXPECT_EQ(choice.kind, CatalogueChoice::Kind::kFile);
}

TEST(ModelCatalogueTest, warns_outside_a_models_validity_and_keeps_loaded_models) {
  struct Case {
    std::string model;
    double year;
    bool warns;
  };
  // The two families end differently: IGRF14 still covers 2030.0 and warns only after it, while at
  // 2030.0 auto gives WMM2025, whose validity has ended. A warning does not stop the selection;
  // each case here must still get an evaluator.
  const Case cases[] = {{"auto", 1900.0, false},   {"auto", 2029.5, false},
                        {"auto", 2030.0, true},    {"IGRF14", 2030.0, false},
                        {"IGRF14", 2030.5, true},  {"WMM2020", 2019.9, true},
                        {"WMM2020", 2024.9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " at " + std::to_string(c.year));
    // A new catalogue for each case, so no model kept from an earlier case can affect the result.
    ModelCatalogue catalogue("", Choice(c.model));
    std::string error;
    const auto* selection = catalogue.Select(c.year, error);
    ASSERT_NE(selection, nullptr) << error;
    EXPECT_EQ(!selection->warning.empty(), c.warns) << selection->warning;
    // Select hands back the evaluator already set to the asked date, so the caller need not move
    // it.
    EXPECT_EQ(selection->evaluator->Date(), c.year);
  }
  // One model read once: a second date of the same model gets the same evaluator, moved to it,
  // and IGRF's epoch is the snapshot of the date.
  ModelCatalogue catalogue("", Choice("auto"));
  std::string error;
  const auto* first = catalogue.Select(1950.0, error);
  ASSERT_NE(first, nullptr) << error;
  // Kept apart from the selection so that it can be compared after WMM2020 has been selected in
  // between. If the pointers are equal below, the catalogue still held IGRF14 and did not load it
  // again.
  const fieldmodel::Evaluator* firstEvaluator = first->evaluator;
  const auto* other = catalogue.Select(2020.0, error);
  ASSERT_NE(other, nullptr) << error;
  // Two names are in use: the catalogue's own (WMM2020), which is also the one looked up in the
  // error table, and the one in the model's info (WMM-2020).
  EXPECT_EQ(other->name, "WMM2020");
  EXPECT_EQ(other->info.name, "WMM-2020");
  EXPECT_NE(other->error_model, nullptr);
  EXPECT_GT(other->check.points, 0);
  const auto* second = catalogue.Select(1962.5, error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(second->evaluator, firstEvaluator);
  // The evaluator is shared between dates of one model, so this Select has also moved the date
  // seen through firstEvaluator from 1950.0 to 1962.5.
  EXPECT_EQ(second->evaluator->Date(), 1962.5);
  EXPECT_EQ(second->info.name, "IGRF14");
  // IGRF has a snapshot every five years; 1962.5 lies between 1960 and 1965 and reports the
  // earlier one.
  EXPECT_EQ(second->info.epoch, 1960.0);
  // The error table has rows for WMM2020 and WMM2025 only, so IGRF14 comes without an error model,
  // though its self-check still runs.
  EXPECT_EQ(second->error_model, nullptr);
  EXPECT_EQ(second->check.points, 12);
}

TEST(ModelCatalogueTest, refuses_a_model_that_fails_its_self_check) {
  // WMM2020's file with one coefficient changed by 20 nT: loaded, but its published test
  // values disagree.
  TempDir dir;
  // The catalogue looks for its files in models/ below the directory it is given.
  std::filesystem::create_directories(dir.path() / "models");
  std::ifstream in(test::kModelsDir + "/WMM2020.COF");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = "  2  0   -2500.0";
  // The search starts with the line end so that it matches only at the start of a line. The
  // replacement then begins at + 1, after that line end, and covers exactly as many characters as
  // it writes, so the rest of the row keeps its columns.
  const auto at = text.find("\n  2  0 ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 1, line.size(), "  2  0   -2480.0");
  WriteFile(dir.path() / "models/WMM2020.COF", text);
  // The test values are copied unchanged. Only the coefficient differs from the shipped pair, so
  // the refusal must come from comparing the two.
  std::filesystem::copy(test::kModelsDir + "/WMM2020.testvalues.csv",
                        dir.path() / "models/WMM2020.testvalues.csv");
  ModelCatalogue catalogue(dir.path().string(), Choice("WMM2020"));
  std::string error;
  // 2022.0 is within WMM2020's years, so the date is no reason for the null result.
  EXPECT_EQ(catalogue.Select(2022.0, error), nullptr);
  EXPECT_NE(error.find("model WMM2020 is refused: "), std::string::npos) << error;
  EXPECT_NE(error.find("disagrees with its published test values"), std::string::npos) << error;
}

// A shipped model whose bytes are the shipped file's is read without the line check, which those
// bytes pass: each shipped COF file (the copy beside the programs) is the shipped one and passes
// it within the library's limits.
TEST(ModelCatalogueTest, the_shipped_coefficient_files_pass_the_line_check) {
  for (const ShippedModel& shipped : ShippedModels()) {
    // The .shc file is in another format, which the line check for COF files does not read.
    if (shipped.file.ends_with(".shc")) continue;
    const std::string path = GetModuleDirectory() + std::string(shipped.file);
    SCOPED_TRACE(path);
    const std::string bytes = test::ReadFile(path);
    EXPECT_EQ(ShippedFileProblem(std::as_bytes(std::span(bytes.data(), bytes.size())),
                                 shipped.sha256, path, "model file"),
              "");
    // The same bytes that matched the checksum are checked line by line; the file is not read a
    // second time.
    std::istringstream in(bytes);
    EXPECT_EQ(CheckCoefficientLines(in, path, nullptr, kLibraryLimits), "");
  }
}

TEST(ModelCatalogueTest, names_a_file_that_cannot_be_read) {
  TempDir dir;
  // The directory is empty, so loading fails after the model has been picked. The message has to
  // name both the model and the file that was looked for.
  ModelCatalogue catalogue(dir.path().string(), Choice("auto"));
  std::string error;
  EXPECT_EQ(catalogue.Select(1950.0, error), nullptr);
  EXPECT_NE(error.find("cannot load model IGRF14: "), std::string::npos) << error;
  EXPECT_NE(error.find("IGRF14.shc"), std::string::npos) << error;
}

TEST(UncertaintyTest, follows_the_published_error_model) {
  std::vector<ErrorModel> table;
  std::string error;
  ASSERT_TRUE(ReadErrorModels(test::kModelsDir + "/uncertainty.csv", table, error)) << error;
  ASSERT_EQ(table.size(), 2u);
  // D: sqrt(0.26^2 + (D_deg_nT / H)^2) degrees from H = 2000 nT up; below it (where a compass
  // is unreliable) undefined, NaN, not the formula's ever larger number.
  struct Case {
    std::string model;
    double h;
    double declination;  // NaN: undefined
  };
  const double undefined = std::nan("");
  // At H = 5625 the second term is 5625 / 5625 = 1, giving sqrt(0.0676 + 1) = 1.0332. At 2000 it
  // is 2.8125, giving about 2.824. The limit itself still has a value; 1999.99 has none. H = 0
  // must give NaN too, not a division by zero.
  const Case cases[] = {{"WMM2020", 5625, 1.0332473082471592},
                        {"WMM2020", 2000, std::hypot(0.26, 5625.0 / 2000)},
                        {"WMM2020", 1999.99, undefined},
                        {"WMM2020", 56.25, undefined},
                        {"WMM2025", 0, undefined},
                        {"WMM2025", 20000, 0.37544603140797744}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " H " + std::to_string(c.h));
    fieldmodel::FieldValues field;
    field.h = c.h;
    const auto u = Uncertainty(table, c.model, field.h);
    ASSERT_TRUE(u.has_value());
    // NaN is not equal or near to anything, itself included, so it needs a check of its own.
    if (std::isnan(c.declination))
      EXPECT_TRUE(std::isnan(u->declination)) << u->declination;
    else
      EXPECT_NEAR(u->declination, c.declination, 1e-12);
    // Only the declination depends on H. The inclination is a constant of the model and stays
    // defined where the declination is not.
    EXPECT_EQ(u->inclination, c.model == "WMM2020" ? 0.21 : 0.20);  // the others stay
  }
  fieldmodel::FieldValues field;
  field.h = 20000;
  const auto wmm2020 = Uncertainty(table, "WMM2020", field.h);
  ASSERT_TRUE(wmm2020.has_value());
  EXPECT_EQ(wmm2020->x, 131);
  EXPECT_EQ(wmm2020->y, 94);
  EXPECT_EQ(wmm2020->z, 157);
  EXPECT_EQ(wmm2020->h, 128);
  EXPECT_EQ(wmm2020->f, 148);
  EXPECT_EQ(wmm2020->inclination, 0.21);
  // A model without a row in the table has no uncertainty at all, which a caller can tell from an
  // uncertainty of zero.
  EXPECT_FALSE(Uncertainty(table, "IGRF14", field.h).has_value());
  EXPECT_FALSE(Uncertainty(table, "WMM2015v2", field.h).has_value());
}

TEST(UncertaintyTest, refuses_a_malformed_table) {
  const std::string header = "model,X_nT,Y_nT,Z_nT,H_nT,F_nT,I_deg,D_deg_floor,D_deg_nT,source\n";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"model,X\n", "line 1: the header is not"},
      {header + "WMM2020,131,94,157,128,148,0.21,0.26,x,s\n", "line 2: "},
      {header + "WMM2020,131,94,157,128,148,0.21,0.26\n", "line 2: 8 cells, not 10"},
      {header + "WMM2020,131,94,157,128,148,0.21,-0.26,5625,s\n", "line 2: D_deg_floor is"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case overwrites the same file, so the table read is always that of the current case.
    WriteFile(dir / "u.csv", c.text);
    std::vector<ErrorModel> table;
    std::string error;
    EXPECT_FALSE(ReadErrorModels(dir / "u.csv", table, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  std::vector<ErrorModel> table;
  std::string error;
  EXPECT_FALSE(ReadErrorModels(dir / "missing.csv", table, error));
  EXPECT_EQ(error, "cannot open the error model " + (dir / "missing.csv"));
}

}  // namespace
}  // namespace kelvor::cli
