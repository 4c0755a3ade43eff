// Harmonic terms and the Schmidt semi-normalised associated Legendre functions.
//
// Notation: phi' geocentric latitude; x = sin(phi'), z = cos(phi') = sqrt((1 - x)(1 + x));
// lambda longitude; re the reference radius and r the point's geocentric radius (km); n, m
// degree and order; k = n(n+1)/2 + m the flat index; T(N) = (N+1)(N+2)/2 entries up to degree N.
// Derivatives are with respect to the geocentric latitude, per radian.
#include <cmath>

#include "wmm_calculator.h"

namespace {

const double kPi = 2 * std::acos(0.0);

std::size_t TermCount(std::int32_t nMax) {
  return static_cast<std::size_t>((nMax + 1) * (nMax + 2) / 2);
}

}  // namespace

void CWMMCalculator::WMM_ComputeHarmonicTerms(const Ellipsoid& ellipsoid,
                                              const SphericalPoint& point, std::int32_t nMax,
                                              HarmonicTerms& terms) {
  const double lambda = point.longitude * kPi / 180;
  const double cosLambda = std::cos(lambda);
  const double sinLambda = std::sin(lambda);

  // (re/r)^(n+2) by repeated multiplication.
  const double q = ellipsoid.mean_radius / point.radius;
  terms.radius_power[0] = q * q;
  for (int n = 1; n <= nMax; ++n) terms.radius_power[n] = terms.radius_power[n - 1] * q;

  // cos(m lambda), sin(m lambda) by the angle-addition rules, one cosine and one sine in all.
  terms.cos_m_lambda[0] = 1;
  terms.sin_m_lambda[0] = 0;
  terms.cos_m_lambda[1] = cosLambda;
  terms.sin_m_lambda[1] = sinLambda;
  for (int m = 2; m <= nMax; ++m) {
    terms.cos_m_lambda[m] =
        terms.cos_m_lambda[m - 1] * cosLambda - terms.sin_m_lambda[m - 1] * sinLambda;
    terms.sin_m_lambda[m] =
        terms.cos_m_lambda[m - 1] * sinLambda + terms.sin_m_lambda[m - 1] * cosLambda;
  }
}

bool CWMMCalculator::WMM_AssociatedLegendre(const SphericalPoint& point, std::int32_t nMax,
                                            LegendreTable& table) {
  const double x = std::sin(point.geocentric_latitude * kPi / 180);
  // The plain recursion loses accuracy for high degrees away from the poles, where the scaled
  // one takes over; within about 0.0008 degrees of a pole only the plain one is defined.
  if (nMax <= 16 || 1 - std::fabs(x) < 1e-10)
    return WMM_PcupLow(table.Pcup.get(), table.dPcup.get(), x, nMax);
  return WMM_PcupHigh(table.Pcup.get(), table.dPcup.get(), x, nMax);
}

// Gauss-normalised functions by the standard three-term recursion over the degree (and the
// diagonal recursion P(n,n) = z P(n-1,n-1)), with derivatives with respect to colatitude; then
// each entry is multiplied by its Schmidt factor and the derivative's sign turned so that it is
// taken with respect to latitude. Nothing is divided by z, so the poles are finite.
bool CWMMCalculator::WMM_PcupLow(double* Pcup, double* dPcup, double x, std::int32_t nMax) {
  Pcup[0] = 1.0;
  dPcup[0] = 0.0;
  const double z = std::sqrt((1.0 - x) * (1.0 + x));

  const auto F = kelvor::AllocateArray<double>(TermCount(nMax) + 1);
  if (!F) {
    m_log += WMM_ErrorText(19);
    return false;
  }
  // The recursion coefficients and Schmidt factors depend on (n, m) alone: up to the tabulated
  // degree they are read from the calculator's table, computed once by the same operations, and
  // the factor array (whose allocation still reports a failure) is filled only above it.
  const bool tabulated = nMax <= kTabulatedDegree;
  if (!tabulated) ComputeSchmidtFactors(F.get(), nMax);
  const double* schmidt = tabulated ? m_legendreFactors.schmidt : F.get();

  for (int n = 1; n <= nMax; ++n) {
    const int k0 = n * (n + 1) / 2;        // (n, 0)
    const int j0 = (n - 1) * n / 2;        // (n-1, 0)
    const int i0 = (n - 2) * (n - 1) / 2;  // (n-2, 0)
    if (n == 1) {
      Pcup[1] = x * Pcup[0];
      dPcup[1] = x * dPcup[0] - z * Pcup[0];
    } else {
      for (int m = 0; m <= n - 2; ++m) {
        const double K = tabulated ? m_legendreFactors.recursion[k0 + m] : RecursionFactor(n, m);
        Pcup[k0 + m] = x * Pcup[j0 + m] - K * Pcup[i0 + m];
        dPcup[k0 + m] = x * dPcup[j0 + m] - z * Pcup[j0 + m] - K * dPcup[i0 + m];
      }
      const int k = k0 + n - 1, j = j0 + n - 1;  // (n, n-1) from (n-1, n-1)
      Pcup[k] = x * Pcup[j];
      dPcup[k] = x * dPcup[j] - z * Pcup[j];
    }
    const int k = k0 + n, j = j0 + n - 1;  // (n, n) from (n-1, n-1)
    Pcup[k] = z * Pcup[j];
    dPcup[k] = z * dPcup[j] + x * Pcup[j];
  }

  for (std::size_t k = 1; k < TermCount(nMax); ++k) {
    Pcup[k] *= schmidt[k];
    dPcup[k] = -(dPcup[k] * schmidt[k]);
  }
  return true;
}

double CWMMCalculator::RecursionFactor(int n, int m) {
  // K(n, m) = ((n-1)^2 - m^2) / ((2n-1)(2n-3)) of P(n,m) = x P(n-1,m) - K P(n-2,m).
  return static_cast<double>((n - 1) * (n - 1) - m * m) /
         static_cast<double>((2 * n - 1) * (2 * n - 3));
}

void CWMMCalculator::ComputeSchmidtFactors(double* F, int nMax) {
  // S(n,0) = S(n-1,0) (2n-1)/n and S(n,m) = S(n,m-1) sqrt(w (n-m+1)/(n+m)), with w = 2 for
  // m = 1 (the Schmidt normalisation of the orders above 0) and 1 otherwise.
  F[0] = 1.0;
  for (int n = 1; n <= nMax; ++n) {
    const int k0 = n * (n + 1) / 2;
    F[k0] = F[n * (n - 1) / 2] * static_cast<double>(2 * n - 1) / static_cast<double>(n);
    for (int m = 1; m <= n; ++m) {
      const int k = k0 + m;
      const int w = m == 1 ? 2 : 1;
      F[k] =
          F[k - 1] * std::sqrt(static_cast<double>(w * (n - m + 1)) / static_cast<double>(n + m));
    }
  }
}

void CWMMCalculator::PrepareLegendreFactors() {
  ComputeSchmidtFactors(m_legendreFactors.schmidt, kTabulatedDegree);
  for (int n = 2; n <= kTabulatedDegree; ++n)
    for (int m = 0; m <= n - 2; ++m)
      m_legendreFactors.recursion[n * (n + 1) / 2 + m] = RecursionFactor(n, m);
}

// Fully normalised recursion for high degrees. The running values of the orders m >= 1 carry a
// factor 1e-280 and the powers z^m are kept apart in R (with 1e280), so that z^m for large m
// cannot underflow before it meets the normalised value; each stored value is their product.
bool CWMMCalculator::WMM_PcupHigh(double* Pcup, double* dPcup, double x, std::int32_t nMax) {
  if (std::fabs(x) == 1.0) {
    m_log += "Error:in PcupHigh: derivative cannot be calculated at poles.\r\n";
    return false;
  }
  const std::size_t size = TermCount(nMax) + 1;
  const auto A = kelvor::AllocateArray<double>(size);
  const auto S = A ? kelvor::AllocateArray<double>(size) : nullptr;
  const auto B = S ? kelvor::AllocateArray<double>(size) : nullptr;
  if (!B) {
    m_log += WMM_ErrorText(18);
    return false;
  }

  for (int i = 0; i <= 2 * nMax + 1; ++i) S[i] = std::sqrt(static_cast<double>(i));

  // Recursion coefficients over the degree, at the index of (n, m) for m <= n - 2.
  int k = 2;
  for (int n = 2; n <= nMax; ++n) {
    k = k + 1;
    A[k] = static_cast<double>(2 * n - 1) / n;
    B[k] = static_cast<double>(n - 1) / n;
    for (int m = 1; m <= n - 2; ++m) {
      k = k + 1;
      A[k] = (2 * n - 1) / S[n + m] / S[n - m];
      B[k] = S[n + m - 1] * S[n - m - 1] / S[n + m] / S[n - m];
    }
    k = k + 2;
  }

  const double z = std::sqrt((1.0 - x) * (1.0 + x));
  Pcup[0] = 1.0;
  dPcup[0] = 0.0;
  if (nMax == 0) {
    m_log += "Error:WMM_PcupHigh Function.\r\n";
    return false;
  }

  // Order 0.
  Pcup[1] = x;
  dPcup[1] = z;
  double p2 = 1.0, p1 = x;
  k = 1;
  for (int n = 2; n <= nMax; ++n) {
    k = k + n;
    const double p = A[k] * x * p1 - B[k] * p2;
    Pcup[k] = p;
    dPcup[k] = n * (p1 - x * p) / z;
    p2 = p1;
    p1 = p;
  }

  // Orders 1 .. nMax-1, scaled.
  double pmm = S[2] * 1e-280;
  double R = 1e280;
  int d = 0;
  for (int m = 1; m <= nMax - 1; ++m) {
    R = R * z;
    d = d + m + 1;  // (m, m)
    pmm = pmm * S[2 * m + 1] / S[2 * m];
    Pcup[d] = pmm * R / S[2 * m + 1];
    dPcup[d] = -(m * x * Pcup[d] / z);
    p2 = pmm / S[2 * m + 1];
    k = d + m + 1;  // (m+1, m)
    p1 = x * S[2 * m + 1] * p2;
    Pcup[k] = p1 * R;
    dPcup[k] = (p2 * R * S[2 * m + 1] - x * (m + 1) * Pcup[k]) / z;
    for (int n = m + 2; n <= nMax; ++n) {
      k = k + n;
      const double p = x * A[k] * p1 - B[k] * p2;
      Pcup[k] = p * R;
      dPcup[k] = (S[n + m] * S[n - m] * (p1 * R) - n * x * Pcup[k]) / z;
      p2 = p1;
      p1 = p;
    }
  }

  // The last diagonal entry (nMax, nMax).
  R = R * z;
  d = d + nMax + 1;
  pmm = pmm / S[2 * nMax];
  Pcup[d] = pmm * R;
  dPcup[d] = -(nMax * x * Pcup[d] / z);
  return true;
}
