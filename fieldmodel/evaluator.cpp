// The evaluator: the coefficients on a date, and the field at a point as the negative gradient of
// the potential
//   V = a sum_n (a/r)^(n+1) sum_m (g(n,m) cos(m lambda) + h(n,m) sin(m lambda)) P(n,m)(cos theta)
// with a = 6371.2 km, r the geocentric radius, theta the geocentric colatitude and P(n,m) the
// Schmidt semi-normalised associated Legendre functions. With rho(n) = (a/r)^(n+2):
//   north  =  sum rho(n) (g cos + h sin) dP/dtheta
//   east   =  sum rho(n) m (g sin - h cos) P / sin(theta)
//   down   = -sum rho(n) (n+1) (g cos + h sin) P
// and the same sums over the coefficients' rates give the yearly change.
//
// Legendre functions: P(n,m) = s^m q(n,m) with s = sin(theta), t = cos(theta), where q(n,m) is a
// polynomial in t computed for each order m by the recursion over the degree
//   q(m,m) = S(m),  q(n,m) = (2n-1)/sqrt(n^2-m^2) t q(n-1,m) - sqrt((n-1)^2-m^2)/sqrt(n^2-m^2)
//   q(n-2,m)
// (the fully normalised recursion, up to a constant factor per degree, which is stable to high
// degree at every latitude). The powers of s are applied once per order after the sum over n, so
// nothing is divided by s: with
//   dP(n,m)/dtheta = s^(m-1) (n t q(n,m) - sqrt(n^2-m^2) q(n-1,m))   (m >= 1)
//   dP(n,0)/dtheta = -sqrt(n(n+1)/2) P(n,1)
//   P(n,m)/s       = s^(m-1) q(n,m)                                  (m >= 1)
// the east component keeps its finite limit at the poles, where s = 0.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "field_model.h"

namespace kelvor::fieldmodel {
namespace {

// WGS 84, with the semi-minor axis to 0.1 mm (the value the World Magnetic Model works with), and
// the reference radius of the expansion; km.
constexpr double kSemiMajorAxis = 6378.137;
constexpr double kSemiMinorAxis = 6356.7523142;
constexpr double kEccentricitySq =
    1 - (kSemiMinorAxis * kSemiMinorAxis) / (kSemiMajorAxis * kSemiMajorAxis);
constexpr double kReferenceRadius = 6371.2;
constexpr double kDegree = std::numbers::pi / 180;
constexpr double kToDegrees = 180 / std::numbers::pi;

// Limits under which every value of Evaluate is finite (see EveryValueFinite): the sums of a row
// at most kSumLimit in magnitude, so that a product of two of them is at most 1e300, and H at
// least kSmallestHorizontal, so that 1 / H^2 is at most 1e200.
constexpr double kSumLimit = 1e150;
constexpr double kSmallestHorizontal = 1e-100;

// Two doubles added and multiplied lane by lane: a vector register of two lanes where the compiler
// has them (GCC and Clang), plain doubles elsewhere.
#if defined(__GNUC__)
using Pair = double __attribute__((vector_size(16)));
#else
struct Pair {
  double lane[2];
  double operator[](int i) const { return lane[i]; }
  Pair operator*(double f) const { return {{lane[0] * f, lane[1] * f}}; }
  Pair operator+(const Pair& p) const { return {{lane[0] + p.lane[0], lane[1] + p.lane[1]}}; }
  Pair& operator+=(const Pair& p) {
    lane[0] += p.lane[0];
    lane[1] += p.lane[1];
    return *this;
  }
};
#endif

Pair LoadPair(const double* p) {
  Pair pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}

// Four doubles multiplied and added lane by lane, (g, h, dg, dh): one vector register where the
// processor has 256-bit ones, two of 128 bits otherwise.
#if defined(__GNUC__)
using Quad = double __attribute__((vector_size(32)));
#else
struct Quad {
  double lane[4];
  double operator[](int i) const { return lane[i]; }
  double& operator[](int i) { return lane[i]; }
  Quad operator-() const { return {{-lane[0], -lane[1], -lane[2], -lane[3]}}; }
  Quad operator*(double f) const { return {{lane[0] * f, lane[1] * f, lane[2] * f, lane[3] * f}}; }
  Quad operator*(const Quad& q) const {
    return {{lane[0] * q.lane[0], lane[1] * q.lane[1], lane[2] * q.lane[2], lane[3] * q.lane[3]}};
  }
  Quad operator-(const Quad& q) const {
    return {{lane[0] - q.lane[0], lane[1] - q.lane[1], lane[2] - q.lane[2], lane[3] - q.lane[3]}};
  }
  Quad& operator+=(const Quad& q) {
    for (int i = 0; i < 4; ++i) lane[i] += q.lane[i];
    return *this;
  }
};
#endif

// Raw sums of one order over the degree, each for (g, h, dg, dh), the layout of Coefficients:
// x with dP/dtheta, y with q, z with (n+1) q.
struct RawSums {
  Quad x = {}, y = {}, z = {};
  void Add(const double (&c)[4], double u, double uz, double w) {
    Quad v;
    std::memcpy(&v, c, sizeof v);
    x += v * w;
    y += v * u;
    z += v * uz;
  }
};

// The sums over the degree take most of a point's time; on x86-64 they are also compiled for the
// processors with 256-bit vectors (AVX2), chosen when the program starts. Each lane does the same
// operations in the same order either way (the library is built without fused multiply-adds), so
// the results do not depend on the processor.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#define KELVOR_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KELVOR_VECTOR_CLONES
#endif

}  // namespace

Evaluator::Evaluator(const Model& model)
    : m_model(model),
      m_degree(model.Degree()),
      m_coefficients(Model::Terms(m_degree)),
      m_a(m_coefficients.size()),
      m_b(m_coefficients.size()),
      m_c(m_coefficients.size()),
      m_sectoral(static_cast<std::size_t>(m_degree) + 1),
      m_zeroDerivative(m_sectoral.size()),
      m_radiusPower(m_sectoral.size() + 3),
      m_radiusPowerZ(m_radiusPower.size()),
      m_degreeT(m_radiusPower.size()),
      m_sums(m_sectoral.size()) {
  for (int m = 0; m <= m_degree; ++m) {
    const auto mm = static_cast<double>(m) * m;
    for (int n = m + 1; n <= m_degree; ++n) {
      const std::size_t k = Model::Index(m_degree, n, m);
      const double root = std::sqrt(static_cast<double>(n) * n - mm);
      m_a[k] = (2.0 * n - 1) / root;
      m_b[k] = std::sqrt(static_cast<double>(n - 1) * (n - 1) - mm) / root;
      m_c[k] = root;
    }
    // S(0) = S(1) = 1, S(m) = S(m-1) sqrt((2m-1)/(2m)): the Schmidt sectoral P(m,m) / s^m.
    const auto i = static_cast<std::size_t>(m);
    m_sectoral[i] = m < 2 ? 1.0 : m_sectoral[i - 1] * std::sqrt((2.0 * m - 1) / (2.0 * m));
    m_zeroDerivative[i] = -std::sqrt(static_cast<double>(m) * (m + 1) / 2);
  }
  // The groups of orders 2 and up: step i of a lane of order m is the degree m + i (i from 0 to
  // the degree less the group's first order); a lane beyond the model's degree stays 0.
  for (int first = 2; first <= m_degree; first += 4) {
    m_groupStart.push_back(m_groupSteps.size());
    Four sectoral{};
    for (int j = 0; j < 4 && first + j <= m_degree; ++j)
      sectoral.v[j] = m_sectoral[static_cast<std::size_t>(first + j)];
    m_groupSectoral.push_back(sectoral);
    for (int i = 0; first + i <= m_degree; ++i) {
      GroupStep step{};
      for (int j = 0, m = first; j < 4 && m + i <= m_degree; ++j, ++m) {
        if (i == 0) continue;  // q(m, m) is given; nothing to recurse from
        const std::size_t k = Model::Index(m_degree, m + i, m);
        step.a.v[j] = m_a[k];
        step.b.v[j] = m_b[k];
        step.c.v[j] = m_c[k];
      }
      m_groupSteps.push_back(step);
    }
  }
  // The bound of a term of a sum: |q(n,m)| is at most its value at t = 1 (q(n,m) is a multiple
  // of a Gegenbauer polynomial of positive index, largest in magnitude at t = +-1), Q; the
  // derivative term (n t q(n) - c q(n-1), or -sqrt(n(n+1)/2) q(n,1) for order 0) at most
  // 2 (N+1) Q, and (n+1) q as much; the powers of s at most 1 and the order factor of east at
  // most N. The sums over the degree of all orders have Terms(N) terms together, the sum over
  // the orders takes each with a cosine and a sine, and the rotation into the geodetic frame
  // adds two components: every sum, rates included, is at most the largest coefficient times
  // the largest radius power times 8 (N+1) N Q Terms(N). The bound takes one factor N+1 more and
  // twice Q, for the rounding.
  double largestQ = 0;
  for (int m = 0; m <= m_degree; ++m) {
    double q = m_sectoral[static_cast<std::size_t>(m)], before = 0;
    largestQ = std::max(largestQ, q);
    for (int n = m + 1; n <= m_degree; ++n) {
      const std::size_t k = Model::Index(m_degree, n, m);
      const double next = m_a[k] * q - m_b[k] * before;
      before = q;
      q = next;
      largestQ = std::max(largestQ, std::fabs(q));
    }
  }
  const double n1 = m_degree + 1.0;
  m_termBound =
      8 * n1 * n1 * m_degree * (2 * largestQ) * static_cast<double>(m_coefficients.size());
  SetDate(model.Segments().front().start);
}

void Evaluator::SetDate(double decimalYear) {
  const Model::Segment& segment = m_model.SegmentAt(decimalYear);
  const double dt = decimalYear - segment.start;
  for (std::size_t k = 0; k < m_coefficients.size(); ++k)
    m_coefficients[k] = {{segment.g[k] + dt * segment.dg[k], segment.h[k] + dt * segment.dh[k],
                          segment.dg[k], segment.dh[k]}};
  m_largestCoefficient = 0;
  for (const Coefficients& c : m_coefficients)
    for (const double v : c.v) {
      const double magnitude = std::fabs(v);
      if (!(magnitude <= m_largestCoefficient))
        m_largestCoefficient =
            std::isnan(magnitude) ? std::numeric_limits<double>::infinity() : magnitude;
    }
  m_rateDegree = 0;
  for (int n = 1; n <= m_degree; ++n)
    for (int m = 0; m <= n; ++m) {
      const std::size_t k = Model::Index(m_degree, n, m);
      if (segment.dg[k] != 0 || segment.dh[k] != 0) m_rateDegree = n;
    }
  for (std::size_t group = 0; group < m_groupStart.size(); ++group) {
    const int first = 2 + 4 * static_cast<int>(group);
    for (int i = 0; first + i <= m_degree; ++i) {
      GroupStep& step = m_groupSteps[m_groupStart[group] + static_cast<std::size_t>(i)];
      for (int j = 0, m = first; j < 4 && m + i <= m_degree; ++j, ++m) {
        const double(&c)[4] = m_coefficients[Model::Index(m_degree, m + i, m)].v;
        step.g.v[j] = c[0];
        step.h.v[j] = c[1];
        step.dg.v[j] = c[2];
        step.dh.v[j] = c[3];
      }
    }
  }
  m_date = decimalYear;
}

// The sum over the degrees m..N of one order m >= 1 (see RawSums), advanced one degree at a time.
struct Evaluator::Column {
  Column(const Evaluator& e, int m) : order(m), q(e.m_sectoral[static_cast<std::size_t>(m)]) {
    const std::size_t base = Model::Index(e.m_degree, m, m);
    a = &e.m_a[base] - m;  // indexed by n from here on
    b = &e.m_b[base] - m;
    c = &e.m_c[base] - m;
    coefficients = &e.m_coefficients[base] - m;
    rho = e.m_radiusPower.data();
    rhoZ = e.m_radiusPowerZ.data();
    nt = e.m_degreeT.data();
    sum.Add(coefficients[m].v, rho[m] * q, rhoZ[m] * q, rho[m] * (nt[m] * q));
  }
  // Degree n = m + 1, m + 2, ...
  void Step(int n, double t) {
    const double next = a[n] * t * q - b[n] * before;
    before = q;
    q = next;
    const double dq = nt[n] * q - c[n] * before;
    sum.Add(coefficients[n].v, rho[n] * q, rhoZ[n] * q, rho[n] * dq);
  }
  // The lanes of the order, with s^(m-1) (sx) applied to north and east and s^m (sz) to down.
  OrderSums Finish(double sx, double sz) const {
    const double sy = order * sx;
    const Quad &x = sum.x, &y = sum.y, &z = sum.z;
    return {{sx * x[0], -sy * y[1], -sz * z[0], sx * x[2], -sy * y[3], -sz * z[2]},
            {sx * x[1], sy * y[0], -sz * z[1], sx * x[3], sy * y[2], -sz * z[3]}};
  }

  int order;
  const double *a, *b, *c, *rho, *rhoZ, *nt;
  const Coefficients* coefficients;
  double q, before = 0;
  RawSums sum;
};

// The sums of the orders m >= 2 over the degrees, scaled by s^(m-1) (north and east) and s^m
// (down): four orders at a time, one in each lane of the vectors. Each lane does what a Column of
// its order does, operation for operation: lane j of step i computes the degree m + i of its
// order, and steps beyond an order's last degree add products of zeros, which leave the sums
// unchanged (a sum that starts at +0 never becomes -0). The results are a Column's, to the bit.
KELVOR_VECTOR_CLONES void Evaluator::SumOrderGroups(double t, double s) {
  // Four doubles from memory into a vector (through a reference: a function returning a 256-bit
  // vector would pass it differently in the two builds of this function).
  const auto load = [](Quad& quad, const double* p) { std::memcpy(&quad, p, sizeof quad); };
  double sPower = s;  // s^(m-1)
  for (std::size_t group = 0; group < m_groupStart.size(); ++group) {
    const int first = 2 + 4 * static_cast<int>(group);
    const GroupStep* step = &m_groupSteps[m_groupStart[group]];
    const auto at = static_cast<std::size_t>(first);
    const double* rho = &m_radiusPower[at];
    const double* rhoZ = &m_radiusPowerZ[at];
    const double* nt = &m_degreeT[at];
    // By coefficient (g, h, dg, dh): x with dP/dtheta, y with q, z with (n+1) q; lanes by order.
    Quad x[4] = {}, y[4] = {}, z[4] = {};
    Quad q, before = {};
    load(q, m_groupSectoral[group].v);
    const int steps = m_degree - first + 1;
    // The lanes' lowest degree at step i is first + i: from the step where it passes the highest
    // degree that changes in time, every lane's dg and dh are zero. Leaving out their terms then
    // changes no sum by a bit (a sum plus a zero product is the sum: sums here are never -0).
    const int rateSteps = std::clamp(m_rateDegree - first + 1, 0, steps);
    for (int i = 0; i < steps; ++i, ++step) {
      Quad a, b, c, r, rz, n, coefficients[4];
      if (i > 0) {
        load(a, step->a.v);
        load(b, step->b.v);
        const Quad next = a * t * q - b * before;
        before = q;
        q = next;
      }
      load(c, step->c.v);
      load(r, rho + i);
      load(rz, rhoZ + i);
      load(n, nt + i);
      const Quad dq = n * q - c * before;
      const Quad u = r * q, uz = rz * q, w = r * dq;
      load(coefficients[0], step->g.v);
      load(coefficients[1], step->h.v);
      for (int k = 0; k < 2; ++k) {
        x[k] += coefficients[k] * w;
        y[k] += coefficients[k] * u;
        z[k] += coefficients[k] * uz;
      }
      if (i >= rateSteps) continue;
      load(coefficients[2], step->dg.v);
      load(coefficients[3], step->dh.v);
      for (int k = 2; k < 4; ++k) {
        x[k] += coefficients[k] * w;
        y[k] += coefficients[k] * u;
        z[k] += coefficients[k] * uz;
      }
    }
    // Each lane's powers of s: s^(m-1) for north (times m for east), s^m for down.
    Quad sx = {}, sy = {}, sz = {};
    const int lanes = std::min(4, m_degree - first + 1);
    for (int j = 0; j < lanes; ++j) {
      sx[j] = sPower;
      sy[j] = (first + j) * sPower;
      sz[j] = sPower * s;
      sPower *= s;
    }
    const Quad nsy = -sy, nsz = -sz;
    const Quad c[6] = {sx * x[0], nsy * y[1], nsz * z[0], sx * x[2], nsy * y[3], nsz * z[2]};
    const Quad sine[6] = {sx * x[1], sy * y[0], nsz * z[1], sx * x[3], sy * y[2], nsz * z[3]};
    for (int j = 0; j < lanes; ++j) {
      OrderSums& order = m_sums[static_cast<std::size_t>(first + j)];
      for (int k = 0; k < 6; ++k) {
        order.c[k] = c[k][j];
        order.s[k] = sine[k][j];
      }
    }
  }
}

// SumOrderGroups without the yearly change, for a row of the field alone: the same operations on
// the g and h lanes, in the same order (the results are SumOrderGroups' to the bit), with their
// six sums held in registers. The rate lanes of m_sums are not written.
KELVOR_VECTOR_CLONES void Evaluator::SumOrderGroupsField(double t, double s) {
  const auto load = [](Quad& quad, const double* p) { std::memcpy(&quad, p, sizeof quad); };
  double sPower = s;  // s^(m-1)
  for (std::size_t group = 0; group < m_groupStart.size(); ++group) {
    const int first = 2 + 4 * static_cast<int>(group);
    const GroupStep* step = &m_groupSteps[m_groupStart[group]];
    const auto at = static_cast<std::size_t>(first);
    const double* rho = &m_radiusPower[at];
    const double* rhoZ = &m_radiusPowerZ[at];
    const double* nt = &m_degreeT[at];
    // x with dP/dtheta, y with q, z with (n+1) q; of g and of h.
    Quad xg = {}, xh = {}, yg = {}, yh = {}, zg = {}, zh = {};
    Quad q, before = {};
    load(q, m_groupSectoral[group].v);
    const int steps = m_degree - first + 1;
    for (int i = 0; i < steps; ++i, ++step) {
      Quad a, b, c, r, rz, n, g, h;
      if (i > 0) {
        load(a, step->a.v);
        load(b, step->b.v);
        const Quad next = a * t * q - b * before;
        before = q;
        q = next;
      }
      load(c, step->c.v);
      load(r, rho + i);
      load(rz, rhoZ + i);
      load(n, nt + i);
      const Quad dq = n * q - c * before;
      const Quad u = r * q, uz = rz * q, w = r * dq;
      load(g, step->g.v);
      load(h, step->h.v);
      xg += g * w;
      yg += g * u;
      zg += g * uz;
      xh += h * w;
      yh += h * u;
      zh += h * uz;
    }
    Quad sx = {}, sy = {}, sz = {};
    const int lanes = std::min(4, m_degree - first + 1);
    for (int j = 0; j < lanes; ++j) {
      sx[j] = sPower;
      sy[j] = (first + j) * sPower;
      sz[j] = sPower * s;
      sPower *= s;
    }
    const Quad nsy = -sy, nsz = -sz;
    const Quad c[3] = {sx * xg, nsy * yh, nsz * zg};
    const Quad sine[3] = {sx * xh, sy * yg, nsz * zh};
    for (int j = 0; j < lanes; ++j) {
      OrderSums& order = m_sums[static_cast<std::size_t>(first + j)];
      for (int k = 0; k < 3; ++k) {
        order.c[k] = c[k][j];
        order.s[k] = sine[k][j];
      }
    }
  }
}

// Orders 0 and 1 side by side: order 0 has no east part, and its derivative
// dP(n,0)/dtheta = -sqrt(n(n+1)/2) s q(n,1) takes q(n,1) from order 1 as it goes. Without rates
// order 0's yearly change is 0 (order 1's is summed all the same, in the same vector).
KELVOR_VECTOR_CLONES void Evaluator::SumOrdersZeroAndOne(double t, double s, bool rates) {
  Column one(*this, 1);
  double q = 1, before = 0;  // q(n, 0)
  double xg = 0, zg = 0, dxg = 0, dzg = 0;
  for (int n = 1; n <= m_degree; ++n) {
    if (n > 1) one.Step(n, t);
    const auto i = static_cast<std::size_t>(n);
    const double next = m_a[i] * t * q - m_b[i] * before;
    before = q;
    q = next;
    const double w = m_radiusPower[i] * m_zeroDerivative[i] * one.q;
    const double uz = m_radiusPowerZ[i] * q;
    xg += m_coefficients[i].v[0] * w;
    zg += m_coefficients[i].v[0] * uz;
    if (!rates) continue;
    dxg += m_coefficients[i].v[2] * w;
    dzg += m_coefficients[i].v[2] * uz;
  }
  m_sums[0] = {{s * xg, 0, -zg, s * dxg, 0, -dzg}, {}};
  m_sums[1] = one.Finish(1, s);
}

void Evaluator::BeginRow(double latitude, double heightKm, RowSums sums) {
  // Geodetic to geocentric: the point's distance from the axis (p) and from the equator (z).
  const double sinPhi = std::sin(latitude * kDegree), cosPhi = std::cos(latitude * kDegree);
  const double rn = kSemiMajorAxis / std::sqrt(1 - kEccentricitySq * sinPhi * sinPhi);
  const double p = (rn + heightKm) * cosPhi;
  const double z = (rn * (1 - kEccentricitySq) + heightKm) * sinPhi;
  const double inverseR = 1 / std::sqrt(p * p + z * z);
  const double t = z * inverseR, s = p * inverseR;  // cos and sin of the geocentric colatitude
  // psi = geocentric - geodetic latitude, the rotation from the geocentric to the geodetic frame.
  m_cosPsi = s * cosPhi + t * sinPhi;
  m_sinPsi = t * cosPhi - s * sinPhi;
  m_sinLatitude = t;
  m_cosLatitude = s;

  const double ratio = kReferenceRadius * inverseR;
  double power = ratio * ratio;
  for (std::size_t n = 0; n < m_sectoral.size(); ++n) {
    m_radiusPower[n] = power;
    m_radiusPowerZ[n] = static_cast<double>(n + 1) * power;
    m_degreeT[n] = static_cast<double>(n) * t;
    power *= ratio;
  }
  const bool rates = sums == RowSums::kFieldAndRates;
  m_rowRates = rates;
  // Powers of a ratio below 1 fall with the degree, of one above 1 rise.
  m_rowSumBound =
      m_largestCoefficient *
      std::max(m_radiusPower.front(), m_radiusPower[static_cast<std::size_t>(m_degree)]) *
      m_termBound;
  SumOrdersZeroAndOne(t, s, rates);
  if (rates)
    SumOrderGroups(t, s);
  else
    SumOrderGroupsField(t, s);
}

template <bool kRates>
void Evaluator::SumAlong(double longitude, Vector& field, Vector& rate) const {
  // The six lanes in three pairs; without the rates, two pairs hold north, east and down.
  constexpr int kPairs = kRates ? 3 : 2;
  const double cosL = std::cos(longitude * kDegree), sinL = std::sin(longitude * kDegree);
  double cosM = 1, sinM = 0;  // cos(m lambda), sin(m lambda) by the angle-addition rules
  Pair sum[3] = {};
  for (const OrderSums& order : m_sums) {
    for (int j = 0; j < kPairs; ++j)
      sum[j] += LoadPair(order.c + 2 * j) * cosM + LoadPair(order.s + 2 * j) * sinM;
    const double nextCos = cosM * cosL - sinM * sinL;
    sinM = sinM * cosL + cosM * sinL;
    cosM = nextCos;
  }
  const double x = sum[0][0], y = sum[0][1], z = sum[1][0];
  const double dx = sum[1][1], dy = sum[2][0], dz = sum[2][1];
  // Rotation about the east axis by psi, into the geodetic frame.
  field = {x * m_cosPsi - z * m_sinPsi, y, x * m_sinPsi + z * m_cosPsi};
  rate = {dx * m_cosPsi - dz * m_sinPsi, dy, dx * m_sinPsi + dz * m_cosPsi};
}

FieldValues Evaluator::EvaluateInRow(double longitude) const {
  if (!m_rowRates)
    throw std::logic_error("the row was begun without the yearly change: begin it with the rates");
  Vector field{}, rate{};
  SumAlong<true>(longitude, field, rate);
  FieldValues v;
  v.x = field.x;
  v.y = field.y;
  v.z = field.z;
  v.h = std::sqrt(v.x * v.x + v.y * v.y);
  v.f = std::sqrt(v.h * v.h + v.z * v.z);
  v.declination = std::atan2(v.y, v.x) * kToDegrees;
  v.inclination = std::atan2(v.z, v.h) * kToDegrees;
  v.x_rate = rate.x;
  v.y_rate = rate.y;
  v.z_rate = rate.z;
  // Derivatives of H = sqrt(X^2 + Y^2), F = sqrt(H^2 + Z^2), D = atan2(Y, X), I = atan2(Z, H).
  const double inverseH = 1 / v.h, inverseF = 1 / v.f;
  v.h_rate = (v.x * rate.x + v.y * rate.y) * inverseH;
  v.f_rate = (v.x * rate.x + v.y * rate.y + v.z * rate.z) * inverseF;
  v.declination_rate = (v.x * rate.y - v.y * rate.x) * (inverseH * inverseH) * kToDegrees;
  v.inclination_rate = (v.h * rate.z - v.z * v.h_rate) * (inverseF * inverseF) * kToDegrees;
  return v;
}

FieldDirection Evaluator::DirectionInRow(double longitude) const {
  Vector field{}, rate{};
  SumAlong<false>(longitude, field, rate);
  // As EvaluateInRow computes them.
  FieldDirection d;
  d.x = field.x;
  d.y = field.y;
  d.z = field.z;
  d.h = std::sqrt(d.x * d.x + d.y * d.y);
  d.declination = std::atan2(d.y, d.x) * kToDegrees;
  return d;
}

double Evaluator::DeclinationInRow(double longitude) const {
  Vector field{}, rate{};
  SumAlong<false>(longitude, field, rate);
  return std::atan2(field.y, field.x) * kToDegrees;
}

// With every sum at most kSumLimit (the row's bound) and H at least kSmallestHorizontal, the
// yearly changes of X, Y, Z are at most that bound; dH = (X dX + Y dY) / H and dF are at most
// twice and three times it; dD = (X dY - Y dX) / H^2 is at most 2 bound / H, dI = (H dZ - Z dH)
// / F^2 at most 3 bound / F, with no product on the way above 1e300 and 1 / H^2, 1 / F^2 at most
// 1e200: every value of Evaluate is finite.
bool Evaluator::EveryValueFinite(const FieldDirection& d) const {
  return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) &&
         std::isfinite(d.declination) && d.h >= kSmallestHorizontal && m_rowSumBound <= kSumLimit;
}

FieldValues Evaluator::Evaluate(double latitude, double longitude, double heightKm) {
  BeginRow(latitude, heightKm);
  return EvaluateInRow(longitude);
}

FieldDirection Evaluator::EvaluateDirection(double latitude, double longitude, double heightKm) {
  BeginRow(latitude, heightKm, RowSums::kFieldOnly);
  return DirectionInRow(longitude);
}

}  // namespace kelvor::fieldmodel
