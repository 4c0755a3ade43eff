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

// One term's contributions to (Bx, By, Bz) at flat index k, degree n, order m.
struct Term {
  double x, y, z;
};
inline Term TermAt(const double* P, const double* dP, const double* g, const double* h, int n,
                   int m, int k, double rho, double cosML, double sinML) {
  const double t = rho * (g[k] * cosML + h[k] * sinML);
  return {t * dP[k], rho * (g[k] * sinML - h[k] * cosML) * static_cast<double>(m) * P[k],
          t * static_cast<double>(n + 1) * P[k]};
}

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
      const Term a =
          TermAt(P, dP, g, h, n, m, k, rho, terms.cos_m_lambda[m], terms.sin_m_lambda[m]);
      Bz -= a.z;
      By += a.y;
      Bx -= a.x;
    }
  }
  field = {Bx, By, Bz};
}

// The main and the secular-variation sums of the same degree in one pass. Each of the six
// accumulators receives exactly the additions of SumField, in its order, so the results are
// SumField's to the bit; what changes is that the two sums advance side by side instead of one
// waiting on the latency of its own additions, and the table is read once.
void SumFieldAndRate(const LegendreTable& table, const MagneticModel& model, int N,
                     const HarmonicTerms& terms, FieldVector& field, FieldVector& rate) {
  const double* P = table.Pcup.get();
  const double* dP = table.dPcup.get();
  const double* g = model.main_g.get();
  const double* h = model.main_h.get();
  const double* dg = model.secvar_g.get();
  const double* dh = model.secvar_h.get();
  double Bx = 0, By = 0, Bz = 0, dBx = 0, dBy = 0, dBz = 0;
  for (int n = 1; n <= N; ++n) {
    const double rho = terms.radius_power[n];
    for (int m = 0; m <= n; ++m) {
      const int k = n * (n + 1) / 2 + m;
      const double cosML = terms.cos_m_lambda[m];
      const double sinML = terms.sin_m_lambda[m];
      const Term a = TermAt(P, dP, g, h, n, m, k, rho, cosML, sinML);
      const Term b = TermAt(P, dP, dg, dh, n, m, k, rho, cosML, sinML);
      Bz -= a.z;
      By += a.y;
      Bx -= a.x;
      dBz -= b.z;
      dBy += b.y;
      dBx -= b.x;
    }
  }
  field = {Bx, By, Bz};
  rate = {dBx, dBy, dBz};
}

// Divides the east component by cos(phi') when it is not at a pole; false at a pole.
bool DivideEast(const SphericalPoint& point, FieldVector& field) {
  const double cosPhi = std::cos(point.geocentric_latitude * kPi / 180);
  if (std::fabs(cosPhi) > 1.0e-10) {
    field.By /= cosPhi;
    return true;
  }
  return false;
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
  return DivideEast(point, field) || WMM_SummationSpecial(model, terms, point, field);
}

bool CWMMCalculator::WMM_SecVarSummation(const LegendreTable& table, MagneticModel& model,
                                         const HarmonicTerms& terms, const SphericalPoint& point,
                                         FieldVector& field) {
  model.secvar_used = 1;
  SumField(table, model.secvar_g.get(), model.secvar_h.get(), model.n_max_secvar, terms, field);
  return DivideEast(point, field) || WMM_SecVarSummationSpecial(model, terms, point, field);
}

void CWMMCalculator::SumMainAndSecular(const LegendreTable& table, MagneticModel& model,
                                       const HarmonicTerms& terms, const SphericalPoint& point,
                                       FieldVector& field, FieldVector& rate) {
  if (model.n_max != model.n_max_secvar) {
    WMM_Summation(table, model, terms, point, field);
    WMM_SecVarSummation(table, model, terms, point, rate);
    return;
  }
  // The same steps as the two sums one after the other, with the sums themselves fused.
  model.secvar_used = 1;
  SumFieldAndRate(table, model, model.n_max, terms, field, rate);
  if (!DivideEast(point, field)) WMM_SummationSpecial(model, terms, point, field);
  if (!DivideEast(point, rate)) WMM_SecVarSummationSpecial(model, terms, point, rate);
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
