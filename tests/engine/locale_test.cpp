// Numbers in the coefficient file are read in the C form whatever the process's locale: a desktop
// in a decimal-comma locale (Qt sets LC_NUMERIC from the environment) must get the same model and
// the same declinations as the C locale. The locales are made by ./scripts/test; a test that
// cannot switch to one fails rather than skips.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "point_evaluation.h"
#include "test_support.h"
#include "wmm_calculator.h"

namespace {

// Switches the whole process (every category, as a desktop session does) to a locale for its
// lifetime; ok() is false when the locale is not installed.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : m_previous(std::setlocale(LC_ALL, nullptr)) {
    m_ok = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return m_ok; }

 private:
  std::string m_previous;
  bool m_ok = false;
};

TEST(Locale, the_coefficient_file_is_read_in_the_c_form_under_a_decimal_comma_locale) {
  // In the C locale, for comparison.
  CWMMCalculator reference;
  ASSERT_TRUE(reference.m_ok) << reference.m_log;
  const double wantBeijing = reference.ComputeDeclination(2012, 6, 116.3, 39.9);

  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    SCOPED_TRACE(name);
    const ScopedLocale locale(name);
    ASSERT_TRUE(locale.ok()) << name << " is not installed (./scripts/test makes it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    CWMMCalculator calc;
    EXPECT_TRUE(calc.m_ok);
    EXPECT_EQ(calc.m_log, "");
    EXPECT_EQ(calc.CoefficientLinesStored(), 90);
    EXPECT_EQ(calc.m_model->epoch, 2010.0);
    EXPECT_EQ(calc.m_model->main_g[1], -29496.6);  // g(1,0) of the published table
    EXPECT_EQ(calc.m_model->secvar_h[2], -25.9);   // dh(1,1)/dt

    // Published WMM2010 test values at 2010.0 on the ellipsoid (D to 0.01 degree).
    const struct {
      double lat, lon, D;
    } kPublished[] = {{80, 0, -6.13}, {0, 120, 0.97}, {-80, 240, 70.21}};
    for (const auto& p : kPublished) {
      SCOPED_TRACE(std::to_string(p.lat) + ", " + std::to_string(p.lon));
      ASSERT_TRUE(kelvor::test::EvaluateAt(calc, 2010.0, p.lat, p.lon, 0.0));
      EXPECT_NEAR(calc.m_elements.declination, p.D, 0.005 + 1e-9);
    }

    // The request the dialog makes gives the C locale's answer bit for bit.
    CWMMCalculator press;
    EXPECT_EQ(press.ComputeDeclination(2012, 6, 116.3, 39.9), wantBeijing);
    EXPECT_EQ(press.m_log, "");
  }
}

}  // namespace
