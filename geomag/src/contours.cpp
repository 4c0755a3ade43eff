// Marching squares over a regular grid, the cuts joined into lines through the edges they share.
#include "kelvor/contours.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "kelvor/error.h"

namespace kelvor::geomag {
namespace {

// An edge of the grid between two neighbouring nodes: the horizontal edge from node (r, c) to
// (r, c + 1) is r * columns + c; the vertical one from (r, c) to (r + 1, c) is that plus
// columns * rows.
using EdgeId = std::uint64_t;

struct Segment {
  EdgeId a, b;
};

class LevelTracer {
 public:
  LevelTracer(std::span<const double> values, std::size_t columns, std::size_t rows,
              const ContourOptions& options)
      : m_v(values), m_columns(columns), m_rows(rows), m_options(options) {}

  void Trace(double level, std::vector<ContourLine>& out) {
    m_level = level;
    m_segments.clear();
    m_uses.clear();
    for (std::size_t r = 0; r + 1 < m_rows; ++r)
      for (std::size_t c = 0; c + 1 < m_columns; ++c) Square(r, c);
    Join(out);
  }

 private:
  double At(std::size_t r, std::size_t c) const { return m_v[r * m_columns + c]; }
  EdgeId Horizontal(std::size_t r, std::size_t c) const { return r * m_columns + c; }
  EdgeId Vertical(std::size_t r, std::size_t c) const {
    return m_columns * m_rows + r * m_columns + c;
  }

  // The cuts of the square whose lower left node is (r, c). Corners, counter-clockwise:
  // 0 (r, c), 1 (r, c + 1), 2 (r + 1, c + 1), 3 (r + 1, c); edges: bottom (0-1), right (1-2),
  // top (3-2), left (0-3).
  void Square(std::size_t r, std::size_t c) {
    const double v[4] = {At(r, c), At(r, c + 1), At(r + 1, c + 1), At(r + 1, c)};
    double low = v[0], high = v[0];
    for (const double x : v) {
      if (!std::isfinite(x)) return;
      low = std::min(low, x);
      high = std::max(high, x);
    }
    if (high - low > m_options.max_span) return;
    const int mask = (v[0] >= m_level ? 1 : 0) | (v[1] >= m_level ? 2 : 0) |
                     (v[2] >= m_level ? 4 : 0) | (v[3] >= m_level ? 8 : 0);
    if (mask == 0 || mask == 15) return;
    const EdgeId bottom = Horizontal(r, c), top = Horizontal(r + 1, c);
    const EdgeId left = Vertical(r, c), right = Vertical(r, c + 1);
    // Each case's cuts separate the corners above from those below; a case and its complement
    // cut the same edges.
    switch (mask == 5 || mask == 10 ? mask : std::min(mask, 15 - mask)) {
      case 1:
        Add(left, bottom);
        break;  // corner 0 alone
      case 2:
        Add(bottom, right);
        break;  // corner 1 alone
      case 3:
        Add(left, right);
        break;  // 0 and 1 against 2 and 3
      case 4:
        Add(right, top);
        break;  // corner 2 alone
      case 6:
        Add(bottom, top);
        break;  // 1 and 2 against 0 and 3
      case 7:
        Add(left, top);
        break;  // corner 3 alone (8's complement)
      case 5:
      case 10: {
        // A saddle: the centre, taken as the mean, decides whether the corners above are joined.
        const bool centre_above = (v[0] + v[1] + v[2] + v[3]) / 4 >= m_level;
        const bool zero_above = mask == 5;
        if (centre_above == zero_above) {  // 0 and 2's side joined through the centre
          Add(left, top);
          Add(bottom, right);
        } else {
          Add(left, bottom);
          Add(right, top);
        }
        break;
      }
      default:
        break;
    }
  }

  void Add(EdgeId a, EdgeId b) {
    const std::size_t index = m_segments.size();
    m_segments.push_back({a, b});
    m_uses[a].push_back(index);
    m_uses[b].push_back(index);
  }

  // Where the level cuts an edge, in grid coordinates.
  ContourPoint PointOn(EdgeId edge) const {
    const bool vertical = edge >= m_columns * m_rows;
    const EdgeId node = vertical ? edge - m_columns * m_rows : edge;
    const std::size_t r = node / m_columns, c = node % m_columns;
    const double a = At(r, c);
    const double b = vertical ? At(r + 1, c) : At(r, c + 1);
    const double t = a == b ? 0.5 : (m_level - a) / (b - a);
    return vertical ? ContourPoint{double(c), r + t} : ContourPoint{c + t, double(r)};
  }

  // The segment at `edge` other than `from`, or npos.
  std::size_t Next(EdgeId edge, std::size_t from) const {
    const auto found = m_uses.find(edge);
    for (const std::size_t s : found->second)
      if (s != from && !m_done[s]) return s;
    return npos;
  }

  // Follows the chain of segments from `start` out through its edge `through`, appending the
  // edges met; returns the last segment's far edge.
  void Walk(std::size_t start, EdgeId through, std::vector<EdgeId>& edges) {
    std::size_t s = start;
    EdgeId edge = through;
    while (true) {
      const std::size_t next = Next(edge, s);
      if (next == npos) return;
      m_done[next] = true;
      edge = m_segments[next].a == edge ? m_segments[next].b : m_segments[next].a;
      edges.push_back(edge);
      s = next;
    }
  }

  void Join(std::vector<ContourLine>& out) {
    m_done.assign(m_segments.size(), false);
    for (std::size_t s = 0; s < m_segments.size(); ++s) {
      if (m_done[s]) continue;
      m_done[s] = true;
      // Forward from b, then backward from a; the backward half is reversed in front.
      std::vector<EdgeId> forward{m_segments[s].a, m_segments[s].b};
      Walk(s, m_segments[s].b, forward);
      const bool closed = forward.size() > 2 && forward.back() == forward.front();
      std::vector<EdgeId> backward;
      if (!closed) Walk(s, m_segments[s].a, backward);
      ContourLine line;
      line.level = m_level;
      line.closed = closed;
      line.points.reserve(backward.size() + forward.size());
      for (auto it = backward.rbegin(); it != backward.rend(); ++it)
        line.points.push_back(PointOn(*it));
      for (const EdgeId e : forward) line.points.push_back(PointOn(e));
      out.push_back(std::move(line));
    }
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::span<const double> m_v;
  std::size_t m_columns, m_rows;
  ContourOptions m_options;
  double m_level = 0;
  std::vector<Segment> m_segments;
  std::unordered_map<EdgeId, std::vector<std::size_t>> m_uses;
  std::vector<bool> m_done;
};

}  // namespace

std::vector<ContourLine> TraceContours(std::span<const double> values, std::size_t columns,
                                       std::size_t rows, std::span<const double> levels,
                                       const ContourOptions& options) {
  if (columns < 2 || rows < 2)
    throw Error(ErrorKind::kInvalidArgument, "a contour grid needs at least 2 by 2 nodes, not " +
                                                 std::to_string(columns) + " by " +
                                                 std::to_string(rows));
  if (columns > values.size() / rows || columns * rows != values.size())
    throw Error(ErrorKind::kInvalidArgument,
                "a contour grid of " + std::to_string(columns) + " by " + std::to_string(rows) +
                    " nodes needs that many values, not " + std::to_string(values.size()));
  for (const double level : levels)
    if (!std::isfinite(level))
      throw Error(ErrorKind::kInvalidArgument, "a contour level is not a finite number");
  std::vector<ContourLine> lines;
  LevelTracer tracer(values, columns, rows, options);
  for (const double level : levels) tracer.Trace(level, lines);
  return lines;
}

}  // namespace kelvor::geomag
