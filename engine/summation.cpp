// Spherical harmonic sums of the main field and of its yearly change, in the geocentric
// spherical frame (north along the geocentric meridian, east, down towards the centre).
//
// With a = re/r, x = sin(phi') and P(n,m) the Schmidt functions:
//   Bz = -sum_n a^(n+2) (n+1) sum_m (g cos m lambda + h sin m lambda) P(n,m)
//   By = (1/cos phi') sum_n a^(n+2) sum_m m (g sin m lambda - h cos m lambda) P(n,m)
//   Bx = -sum_n a^(n+2) sum_m (g cos m lambda + h sin m lambda) dP(n,m)/dphi'
// The east component's 1/cos(phi') cannot be applied at a pole; there the order-1 terms alone
// give By, P(n,1)/cos(phi') being finite in the limit (the "special" sums).
#include <cmath>

#include "wmm_calculator.h"

namespace {

const double kPi = 2 * std::acos(0.0);

// The common sum over degrees 1..N; g and h are the main or the secular-variation arrays.
void SumField(const LegendreTable& table, const double* g, const double* h, int N,
              const HarmonicTerms& terms, FieldVector& field) {
  // Local accumulators and array pointers: the field cannot alias the inputs, so the sums stay
  // in registers. The order of the additions is that of the formulas above.
  const double* P = table.Pcup.get();
  const double* dP = table.dPcup.get();
  double Bx = 0, By = 0, Bz = 0;
  for (int n = 1; n <= N; ++n) {
    const double rho = terms.radius_power[n];
    for (int m = 0; m <= n; ++m) {
      const int k = n * (n + 1) / 2 + m;
      const double cosML = terms.cos_m_lambda[m];
      const double sinML = terms.sin_m_lambda[m];
      const double t = rho * (g[k] * cosML + h[k] * sinML);
      Bz -= t * static_cast<double>(n + 1) * P[k];
      By += rho * (g[k] * sinML - h[k] * cosML) * static_cast<double>(m) * P[k];
      Bx -= t * dP[k];
    }
  }
  field.Bx = Bx;
  field.By = By;
  field.Bz = Bz;
}

// By at a pole from the order-1 terms: Q[n] is the recursion of the Gauss-normalised
// P(n,1)/cos(phi') in x, and f3(n) = sqrt(2n/(n+1)) prod_{j<=n} (2j-1)/j its Schmidt factor.
bool SumPoleEast(const double* g, const double* h, int N, const HarmonicTerms& terms,
                 const SphericalPoint& point, FieldVector& field) {
  const auto Q = kelvor::AllocateArray<double>(static_cast<std::size_t>(N < 0 ? 0 : N) + 1);
  if (!Q) return false;
  Q[0] = 1.0;
  double f = 1.0;
  field.By = 0.0;
  const double s = std::sin(point.geocentric_latitude * kPi / 180);
  for (int n = 1; n <= N; ++n) {
    const int k = n * (n + 1) / 2 + 1;
    const double f2 = f * static_cast<double>(2 * n - 1) / static_cast<double>(n);
    const double f3 = f2 * std::sqrt(static_cast<double>(2 * n) / static_cast<double>(n + 1));
    f = f2;
    if (n == 1) {
      Q[n] = Q[n - 1];
    } else {
      const double K = static_cast<double>((n - 1) * (n - 1) - 1) /
                       static_cast<double>((2 * n - 1) * (2 * n - 3));
      Q[n] = s * Q[n - 1] - K * Q[n - 2];
    }
    field.By += f3 * (g[k] * terms.sin_m_lambda[1] - h[k] * terms.cos_m_lambda[1]) *
                terms.radius_power[n] * Q[n];
  }
  return true;
}

}  // namespace

bool CWMMCalculator::WMM_Summation(const LegendreTable& table, const MagneticModel& model,
                                   const HarmonicTerms& terms, const SphericalPoint& point,
                                   FieldVector& field) {
  SumField(table, model.main_g.get(), model.main_h.get(), model.n_max, terms, field);
  const double cosPhi = std::cos(point.geocentric_latitude * kPi / 180);
  if (std::fabs(cosPhi) > 1.0e-10) {
    field.By /= cosPhi;
    return true;
  }
  return WMM_SummationSpecial(model, terms, point, field);
}

bool CWMMCalculator::WMM_SecVarSummation(const LegendreTable& table, MagneticModel& model,
                                         const HarmonicTerms& terms, const SphericalPoint& point,
                                         FieldVector& field) {
  model.secvar_used = 1;
  SumField(table, model.secvar_g.get(), model.secvar_h.get(), model.n_max_secvar, terms, field);
  const double cosPhi = std::cos(point.geocentric_latitude * kPi / 180);
  if (std::fabs(cosPhi) > 1.0e-10) {
    field.By /= cosPhi;
    return true;
  }
  return WMM_SecVarSummationSpecial(model, terms, point, field);
}

bool CWMMCalculator::WMM_SummationSpecial(const MagneticModel& model, const HarmonicTerms& terms,
                                          const SphericalPoint& point, FieldVector& field) {
  if (SumPoleEast(model.main_g.get(), model.main_h.get(), model.n_max, terms, point, field))
    return true;
  m_log += WMM_ErrorText(14);
  return false;
}

bool CWMMCalculator::WMM_SecVarSummationSpecial(const MagneticModel& model,
                                                const HarmonicTerms& terms,
                                                const SphericalPoint& point, FieldVector& field) {
  if (SumPoleEast(model.secvar_g.get(), model.secvar_h.get(), model.n_max_secvar, terms, point,
                  field))
    return true;
  m_log += WMM_ErrorText(15);
  return false;
}
