// Kelvor field-model library: a spherical harmonic model of the main geomagnetic field of any
// degree up to kMaxDegree, with any number of snapshots in time, read from a WMM coefficient file
// (COF) or an SHC file, and an evaluator that gives the field and its yearly change at a geodetic
// point.
//
// Conventions: Gauss coefficients g(n, m), h(n, m) in nT (rates in nT/yr) of Schmidt
// semi-normalised functions, reference radius 6371.2 km; points on WGS 84 (latitude, longitude in
// degrees, height above the ellipsoid in km); dates as decimal years. Results are in the geodetic
// frame: X north, Y east, Z down (nT), D and I in degrees, rates per year.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::fieldmodel {

// Highest degree a model may have: enough for a high-resolution model (degree 133).
inline constexpr int kMaxDegree = 133;
// Limits of the readers: characters in a line (without its line end, LF or CR LF) and lines in a
// file. A file beyond them is refused rather than read without bound.
inline constexpr std::size_t kLineLimit = 1024;
inline constexpr long kLineCountLimit = 100000;
// Characters of a COF model name.
inline constexpr std::size_t kModelNameLimit = 19;

// A model: snapshots of the coefficients, linear in time between them. A WMM coefficient file is
// one snapshot with its secular variation; an SHC file is piecewise linear between its snapshots.
// The coefficients on a date come from the segment that starts at or before it (at a snapshot
// epoch, the segment that follows it; at or after the last epoch, the last segment, continued;
// before the first epoch, the first segment, continued backwards), and their yearly rates are
// that segment's slope.
class Model {
 public:
  // One linear piece: the coefficients at `start` and their yearly change. Arrays are indexed by
  // Index(n, m) and hold Terms(degree) entries; entry (0, 0) is 0.
  struct Segment {
    double start = 0;
    std::vector<double> g, h, dg, dh;
  };

  // Throws std::invalid_argument unless 1 <= degree <= kMaxDegree and there is at least one
  // segment, each array of Terms(degree) entries; segments in increasing order of start.
  Model(std::string name, int degree, double validFrom, double validTo,
        std::vector<Segment> segments);

  const std::string& Name() const { return m_name; }
  int Degree() const { return m_degree; }
  // The dates the model is published for (a WMM: its epoch to five years later; an SHC file: the
  // range its header gives). The evaluator computes outside them too, by extending the nearest
  // segment; whether that is acceptable is the caller's decision.
  double ValidFrom() const { return m_validFrom; }
  double ValidTo() const { return m_validTo; }
  bool Covers(double decimalYear) const {
    return decimalYear >= m_validFrom && decimalYear <= m_validTo;
  }
  const std::vector<Segment>& Segments() const { return m_segments; }
  // The segment that holds decimalYear under the rule above.
  const Segment& SegmentAt(double decimalYear) const;

  // Position of (n, m), 0 <= m <= n <= degree, in the coefficient arrays: column by column (all
  // degrees of order 0, then of order 1, ...), so that a sum over n for one m reads them in turn.
  static std::size_t Index(int degree, int n, int m) {
    return static_cast<std::size_t>(m * (degree + 1) - m * (m - 1) / 2 + (n - m));
  }
  static std::size_t Terms(int degree) {
    return static_cast<std::size_t>((degree + 1) * (degree + 2) / 2);
  }

 private:
  std::string m_name;
  int m_degree = 0;
  double m_validFrom = 0, m_validTo = 0;
  std::vector<Segment> m_segments;
};

// Why a file could not be read: the file, the line (0 when the file could not be opened or read)
// and the reason.
struct ReadError {
  std::string file;
  long line = 0;
  std::string reason;
  // "FILE line LINE: REASON", or "FILE: REASON" without a line.
  std::string Message() const;
};

// A reader's outcome: the model, or the error.
struct ReadResult {
  std::optional<Model> model;
  ReadError error;
  explicit operator bool() const { return model.has_value(); }
};

// A WMM coefficient file: a header "epoch name [anything]", lines "n m g h dg dh" (blank lines
// allowed between them), a terminator line beginning with "9999". Its degree is the highest n of
// its lines; every (n, m) up to it must be given exactly once.
ReadResult ReadCofFile(const std::string& path);
ReadResult ReadCof(std::istream& in, const std::string& fileName);

// An SHC file: '#' comment lines, a header "nmin nmax ntimes order steps start end", a line with
// the ntimes snapshot epochs, then one line "n m v1 ... v_ntimes" per coefficient (m < 0 gives
// h(n, |m|)); every coefficient of degrees nmin..nmax exactly once. The model is named after the
// file (its name without directory and extension).
ReadResult ReadShcFile(const std::string& path);
ReadResult ReadShc(std::istream& in, const std::string& fileName);

// Reads either format: an SHC file by its extension ".shc" (any case), otherwise a COF.
ReadResult ReadModelFile(const std::string& path);

// The blank-separated fields (blanks: space, tab, VT, FF) of a coefficient file's line; at
// most `most` of them, enough to tell that there are more.
std::vector<std::string_view> BlankSeparatedFields(std::string_view line, std::size_t most);

// The field at a point and its yearly change.
struct FieldValues {
  double x = 0, y = 0, z = 0;  // north, east, down, nT
  double h = 0, f = 0;         // horizontal and total intensity, nT
  double declination = 0;      // D, degrees, east positive
  double inclination = 0;      // I, degrees, down positive
  double x_rate = 0, y_rate = 0, z_rate = 0, h_rate = 0, f_rate = 0;  // nT/yr
  double declination_rate = 0, inclination_rate = 0;                  // degrees/yr
};

// The field at a point without its yearly change: what the declination needs. Each value is the
// one FieldValues has at the same point, to the bit.
struct FieldDirection {
  double x = 0, y = 0, z = 0;  // north, east, down, nT
  double h = 0;                // horizontal intensity, nT
  double declination = 0;      // D, degrees, east positive
};

// Evaluates one model. A thread keeps one and reuses it: everything is allocated when it is made,
// the coefficients are moved to a date once by SetDate, and evaluating a point allocates nothing.
// The model must outlive the evaluator.
class Evaluator {
 public:
  explicit Evaluator(const Model& model);

  // Moves the coefficients to decimalYear (see Model for the segment rule). Until the first call
  // the date is the start of the first segment.
  void SetDate(double decimalYear);
  double Date() const { return m_date; }
  // Coefficients on the date (nT), 0 <= m <= n <= degree.
  double G(int n, int m) const { return m_coefficients[Model::Index(m_degree, n, m)].v[0]; }
  double H(int n, int m) const { return m_coefficients[Model::Index(m_degree, n, m)].v[1]; }

  FieldValues Evaluate(double latitude, double longitude, double heightKm);
  // The field alone: Evaluate without the sums of the yearly change and the elements derived
  // from it. The values are Evaluate's, to the bit.
  FieldDirection EvaluateDirection(double latitude, double longitude, double heightKm);

  // What the sums over the degree of a row hold: the field and its yearly change, or the field
  // alone (for DirectionInRow and DeclinationInRow).
  enum class RowSums { kFieldAndRates, kFieldOnly };

  // A latitude row of a grid: BeginRow computes what the points of the row share (Legendre
  // functions, powers of the radius, the sums over the degree); each point then costs a sum over
  // the order only. The results are those of Evaluate, to the bit. A new SetDate needs a new
  // BeginRow, and so does a row interrupted by Evaluate or EvaluateDirection (which make a row of
  // their one point). EvaluateInRow in a row of RowSums::kFieldOnly throws std::logic_error.
  void BeginRow(double latitude, double heightKm, RowSums sums = RowSums::kFieldAndRates);
  FieldValues EvaluateInRow(double longitude) const;
  FieldDirection DirectionInRow(double longitude) const;
  double DeclinationInRow(double longitude) const;

  // Whether Evaluate at the point of `direction` (the last row's, and a direction of it) gives a
  // finite number for every value, the yearly changes included, without computing them: true
  // when the field is finite, H is not vanishingly small and a bound on every sum of the row
  // (from the largest coefficient on the date, the radius powers and the Legendre functions) is
  // far from overflow. False says nothing: Evaluate tells.
  bool EveryValueFinite(const FieldDirection& direction) const;
  // The geocentric latitude of the row (of the last point Evaluate computed), as its sine and
  // cosine, for what else a caller computes in the Earth-centred frame.
  double SinGeocentricLatitude() const { return m_sinLatitude; }
  double CosGeocentricLatitude() const { return m_cosLatitude; }

 private:
  // What a row holds for one order m, in six lanes (north, east, down, and their rates): a lane's
  // value at longitude lambda is the sum over m of cos(m lambda) c + sin(m lambda) s.
  struct OrderSums {
    double c[6], s[6];
  };
  struct Vector {
    double x, y, z;
  };
  struct Column;
  void SumOrderGroups(double t, double s);
  void SumOrderGroupsField(double t, double s);
  void SumOrdersZeroAndOne(double t, double s, bool rates);
  template <bool kRates>
  void SumAlong(double longitude, Vector& field, Vector& rate) const;

  const Model& m_model;
  int m_degree;
  double m_date = 0;
  // The highest degree whose coefficients change in time on the date (0: none): above it the
  // yearly changes are zero (a high-resolution model's crust above its secular variation's
  // degree), and the sums of the rates stop there.
  int m_rateDegree = 0;
  // The largest |g|, |h|, |dg|, |dh| on the date (infinite when one is not a number), and the
  // bound of a row's sums per unit of it and of the radius power (see EveryValueFinite).
  double m_largestCoefficient = 0;
  double m_termBound = 0;
  // Of the current row: its sums' bound, and whether it has the yearly change.
  double m_rowSumBound = 0;
  bool m_rowRates = true;
  // g, h and their rates on the date, by Model::Index.
  struct alignas(32) Coefficients {
    double v[4];
  };
  std::vector<Coefficients> m_coefficients;
  // Recursion factors by Model::Index: q(n,m) = a t q(n-1,m) - b q(n-2,m), and c for the
  // derivative; sectoral values q(m,m); -sqrt(n(n+1)/2) for the order-0 derivative.
  std::vector<double> m_a, m_b, m_c, m_sectoral, m_zeroDerivative;
  // Orders 2 and up, four side by side, one lane each (see SumOrderGroups): group k holds the
  // orders m0 = 2 + 4k to m0 + 3, and its step i the degree n = m + i of each lane's order m,
  // with that degree's recursion factors and coefficients (0 for a degree beyond the model's or
  // an order beyond it). Step i of group k is entry m_groupStart[k] + i.
  struct alignas(32) Four {
    double v[4];
  };
  struct GroupStep {
    Four a, b, c;       // the recursion factors
    Four g, h, dg, dh;  // the coefficients on the date
  };
  std::vector<GroupStep> m_groupSteps;
  std::vector<std::size_t> m_groupStart;
  std::vector<Four> m_groupSectoral;  // q(m, m) of each lane
  // Per row: powers of the radius ratio (and times n + 1) and n cos(theta), by degree (three
  // zeros beyond the model's degree, read by the lanes of the last orders), and the sums by
  // order.
  std::vector<double> m_radiusPower, m_radiusPowerZ, m_degreeT;
  std::vector<OrderSums> m_sums;
  double m_cosPsi = 1, m_sinPsi = 0;
  double m_sinLatitude = 0, m_cosLatitude = 1;
};

}  // namespace kelvor::fieldmodel
