// The catalogue of the field-model library's models: the model of each date (IGRF14 before
// 2010.0, the WMM of the date from then on, nothing before 1900.0), the validity warnings, models
// kept per catalogue, and the published error model of WMM2020 and WMM2025.
#include <gtest/gtest.h>

#include <cmath>

#include "cli_test_support.h"
#include "core/model_catalogue.h"

namespace kelvor::cli {
namespace {

using test::TempDir;
using test::WriteFile;

CatalogueChoice Choice(const std::string& model, const std::string& cof = "") {
  CatalogueChoice choice;
  std::string error;
  EXPECT_TRUE(ParseCatalogueChoice(model, cof, choice, error)) << error;
  return choice;
}

TEST(ModelCatalogueTest, ChoosesTheModelOfEachDate) {
  struct Case {
    std::string model;
    double year;
    std::string picked;  // empty: refused
  };
  const Case cases[] = {
      {"auto", 1899.99, ""},          {"auto", 1900.0, "IGRF14"},
      {"auto", 1950.5, "IGRF14"},     {"auto", 2009.99, "IGRF14"},
      {"auto", 2010.0, "WMM2010"},    {"auto", 2014.999, "WMM2010"},
      {"auto", 2015.0, "WMM2015v2"},  {"auto", 2020.0, "WMM2020"},
      {"auto", 2029.99, "WMM2025"},   {"auto", 2030.0, "WMM2025"},
      {"igrf14", 1899.99, ""},        {"IGRF14", 1900.0, "IGRF14"},
      {"IGRF14", 2026.0, "IGRF14"},   {"IGRF14", 2030.0, "IGRF14"},
      {"WMM2020", 1850.0, "WMM2020"}, {"auto", 0.5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " at " + std::to_string(c.year));
    CataloguePick pick;
    std::string error;
    const bool ok = PickModel(Choice(c.model), c.year, pick, error);
    EXPECT_EQ(ok, !c.picked.empty()) << error;
    if (ok) {
      EXPECT_EQ(pick.name, c.picked);
    }
  }
  CataloguePick pick;
  std::string error;
  EXPECT_FALSE(PickModel(Choice("auto"), 1890.0, pick, error));
  EXPECT_EQ(error,
            "no model applies before 1900: decimal year 1890.000 is before IGRF14 (1900 to 2030), "
            "the earliest model");
}

TEST(ModelCatalogueTest, RefusesUnknownNamesAndANamedModelWithCof) {
  CatalogueChoice choice;
  std::string error;
  EXPECT_FALSE(ParseCatalogueChoice("IGRF13", "", choice, error));
  EXPECT_EQ(error,
            "unknown model \"IGRF13\"; choose auto or one of IGRF14, WMM2010, WMM2015, "
            "WMM2015v2, WMM2020, WMM2025");
  EXPECT_FALSE(ParseCatalogueChoice("IGRF14", "x.COF", choice, error));
  EXPECT_EQ(error,
            "--model IGRF14 and --cof x.COF exclude each other: --cof is one coefficient "
            "file for every date");
  ASSERT_TRUE(ParseCatalogueChoice("auto", "x.COF", choice, error));
  EXPECT_EQ(choice.kind, CatalogueChoice::Kind::kFile);
}

TEST(ModelCatalogueTest, WarnsOutsideAModelsValidityAndKeepsLoadedModels) {
  struct Case {
    std::string model;
    double year;
    bool warns;
  };
  const Case cases[] = {{"auto", 1900.0, false},   {"auto", 2029.5, false},
                        {"auto", 2030.0, true},    {"IGRF14", 2030.0, false},
                        {"IGRF14", 2030.5, true},  {"WMM2020", 2019.9, true},
                        {"WMM2020", 2024.9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " at " + std::to_string(c.year));
    ModelCatalogue catalogue("", Choice(c.model));
    ModelCatalogue::Selection selection;
    std::string error;
    ASSERT_TRUE(catalogue.Select(c.year, selection, error)) << error;
    EXPECT_EQ(!selection.warning.empty(), c.warns) << selection.warning;
    EXPECT_EQ(selection.evaluator->Date(), c.year);
  }
  // One model read once: a second date of the same model gets the same evaluator, moved to it.
  ModelCatalogue catalogue("", Choice("auto"));
  ModelCatalogue::Selection first, second, other;
  std::string error;
  ASSERT_TRUE(catalogue.Select(1950.0, first, error));
  ASSERT_TRUE(catalogue.Select(2020.0, other, error));
  ASSERT_TRUE(catalogue.Select(1960.0, second, error));
  EXPECT_EQ(first.evaluator, second.evaluator);
  EXPECT_NE(first.evaluator, other.evaluator);
  EXPECT_EQ(second.evaluator->Date(), 1960.0);
  EXPECT_EQ(other.name, "WMM2020");
}

TEST(ModelCatalogueTest, NamesAFileThatCannotBeRead) {
  TempDir dir;
  ModelCatalogue catalogue(dir.path().string(), Choice("auto"));
  ModelCatalogue::Selection selection;
  std::string error;
  EXPECT_FALSE(catalogue.Select(1950.0, selection, error));
  EXPECT_NE(error.find("cannot load model IGRF14: "), std::string::npos) << error;
  EXPECT_NE(error.find("IGRF14.shc"), std::string::npos) << error;
}

TEST(UncertaintyTest, FollowsThePublishedErrorModel) {
  std::vector<ErrorModel> table;
  std::string error;
  ASSERT_TRUE(ReadErrorModels(test::kModelsDir + "/uncertainty.csv", table, error)) << error;
  ASSERT_EQ(table.size(), 2u);
  // D: sqrt(0.26^2 + (D_deg_nT / H)^2) degrees; H below 2000 nT (where a compass is unreliable)
  // still gets the formula's value.
  struct Case {
    std::string model;
    double h;
    double declination;
  };
  const Case cases[] = {{"WMM2020", 5625, 1.0332473082471592},
                        {"WMM2020", 1500, 3.759002527267041},
                        {"WMM2020", 56.25, 100.00033799942878},
                        {"WMM2025", 20000, 0.37544603140797744}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " H " + std::to_string(c.h));
    fieldmodel::FieldValues field;
    field.h = c.h;
    const auto u = Uncertainty(table, c.model, field);
    ASSERT_TRUE(u.has_value());
    EXPECT_NEAR(u->declination, c.declination, 1e-12);
  }
  fieldmodel::FieldValues field;
  field.h = 20000;
  const auto wmm2020 = Uncertainty(table, "WMM2020", field);
  ASSERT_TRUE(wmm2020.has_value());
  EXPECT_EQ(wmm2020->x, 131);
  EXPECT_EQ(wmm2020->y, 94);
  EXPECT_EQ(wmm2020->z, 157);
  EXPECT_EQ(wmm2020->h, 128);
  EXPECT_EQ(wmm2020->f, 148);
  EXPECT_EQ(wmm2020->inclination, 0.21);
  EXPECT_FALSE(Uncertainty(table, "IGRF14", field).has_value());
  EXPECT_FALSE(Uncertainty(table, "WMM2015v2", field).has_value());
}

TEST(UncertaintyTest, RefusesAMalformedTable) {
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
