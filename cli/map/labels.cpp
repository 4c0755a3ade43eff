#include "map/labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kelvor::cli {
namespace {

constexpr double kCmPerPoint = 2.54 / 72;

PagePoint Minus(PagePoint a, PagePoint b) {
  return {a.x - b.x, a.y - b.y};
}
double Cross(PagePoint a, PagePoint b) {
  return a.x * b.y - a.y * b.x;
}
double Dot(PagePoint a, PagePoint b) {
  return a.x * b.x + a.y * b.y;
}

// Even-odd rule: a ray from p towards +x crosses the polygon's edges an odd number of times.
bool PointInside(PagePoint p, const std::vector<PagePoint>& polygon) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const PagePoint a = polygon[i], b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x))
      inside = !inside;
  }
  return inside;
}

// True when the segments pq and rs cross or touch.
bool SegmentsMeet(PagePoint p, PagePoint q, PagePoint r, PagePoint s) {
  const double d1 = Cross(Minus(q, p), Minus(r, p)), d2 = Cross(Minus(q, p), Minus(s, p));
  const double d3 = Cross(Minus(s, r), Minus(p, r)), d4 = Cross(Minus(s, r), Minus(q, r));
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  const auto onSegment = [](PagePoint a, PagePoint b, PagePoint c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
  };
  return (d1 == 0 && onSegment(p, q, r)) || (d2 == 0 && onSegment(p, q, s)) ||
         (d3 == 0 && onSegment(r, s, p)) || (d4 == 0 && onSegment(r, s, q));
}

// The distance from p to the segment ab.
double SegmentDistance(PagePoint p, PagePoint a, PagePoint b) {
  const PagePoint ab = Minus(b, a), ap = Minus(p, a);
  const double length2 = Dot(ab, ab);
  const double t = length2 > 0 ? std::clamp(Dot(ap, ab) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(ap.x - t * ab.x, ap.y - t * ab.y);
}

// The point at arc length s along points (cumulative lengths in along).
PagePoint PointAt(const std::vector<PagePoint>& points, const std::vector<double>& along,
                  double s) {
  const auto it = std::lower_bound(along.begin(), along.end(), s);
  if (it == along.begin()) return points.front();
  if (it == along.end()) return points.back();
  const std::size_t i = static_cast<std::size_t>(it - along.begin());
  const double span = along[i] - along[i - 1];
  const double t = span > 0 ? (s - along[i - 1]) / span : 0;
  return {points[i - 1].x + t * (points[i].x - points[i - 1].x),
          points[i - 1].y + t * (points[i].y - points[i - 1].y)};
}

}  // namespace

double TextWidth(const std::string& text, double points, bool /*bold*/) {
  // Advance widths in thousandths of an em; Helvetica and Helvetica-Bold share those of the
  // digits (556), the point (278) and the space (278); the hyphen is 333 in both.
  double em = 0;
  for (const char c : text) {
    if (c == '.' || c == ' ' || c == ',')
      em += 278;
    else if (c == '-')
      em += 333;
    else
      em += 556;
  }
  return em / 1000 * points * kCmPerPoint;
}

std::vector<PagePoint> BoxCorners(const PlacedLabel& label, double margin) {
  const double c = std::cos(label.angle), s = std::sin(label.angle);
  const double w = label.half_width + margin, h = label.half_height + margin;
  std::vector<PagePoint> corners;
  for (const auto& [u, v] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
    corners.push_back({label.centre.x + u * c - v * s, label.centre.y + u * s + v * c});
  return corners;
}

bool BoxInside(const PlacedLabel& label, double margin, const std::vector<PagePoint>& frame) {
  if (frame.size() < 3 || !PointInside(label.centre, frame)) return false;
  // A box whose circumscribed circle keeps clear of every edge lies inside.
  const double radius = std::hypot(label.half_width + margin, label.half_height + margin);
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0, j = frame.size() - 1; i < frame.size(); j = i++)
    nearest = std::min(nearest, SegmentDistance(label.centre, frame[j], frame[i]));
  if (nearest > radius) return true;
  const std::vector<PagePoint> box = BoxCorners(label, margin);
  for (const PagePoint& corner : box)
    if (!PointInside(corner, frame)) return false;
  for (std::size_t i = 0, j = frame.size() - 1; i < frame.size(); j = i++)
    for (std::size_t k = 0; k < box.size(); ++k)
      if (SegmentsMeet(frame[j], frame[i], box[k], box[(k + 1) % box.size()])) return false;
  return true;
}

bool BoxesOverlap(const PlacedLabel& a, const PlacedLabel& b, double gap) {
  const double reach =
      std::hypot(a.half_width, a.half_height) + std::hypot(b.half_width, b.half_height) + gap;
  if (std::hypot(a.centre.x - b.centre.x, a.centre.y - b.centre.y) > reach) return false;
  // Separating axes: the boxes are apart when their projections on one of the four edge
  // directions do not overlap.
  const std::vector<PagePoint> boxA = BoxCorners(a, gap / 2), boxB = BoxCorners(b, gap / 2);
  for (const double angle :
       {a.angle, a.angle + std::numbers::pi / 2, b.angle, b.angle + std::numbers::pi / 2}) {
    const PagePoint axis{std::cos(angle), std::sin(angle)};
    double loA = std::numeric_limits<double>::infinity(), hiA = -loA, loB = loA, hiB = -loA;
    for (const PagePoint& p : boxA) {
      loA = std::min(loA, Dot(p, axis));
      hiA = std::max(hiA, Dot(p, axis));
    }
    for (const PagePoint& p : boxB) {
      loB = std::min(loB, Dot(p, axis));
      hiB = std::max(hiB, Dot(p, axis));
    }
    if (hiA < loB || hiB < loA) return false;
  }
  return true;
}

void PlaceLabels(const std::vector<LabelLine>& lines, const std::vector<std::string>& texts,
                 const LabelStyle& style, const LabelSpacing& spacing,
                 const std::vector<PagePoint>& frame, std::vector<PlacedLabel>& placed) {
  const double halfHeight = style.font_points * kCmPerPoint / 2 + style.pad_y;
  // Candidates along a line are tried this far apart at least.
  const double step = std::max(0.05, halfHeight / 2);
  for (std::size_t n = 0; n < lines.size() && n < texts.size(); ++n) {
    const LabelLine& line = lines[n];
    const std::vector<PagePoint>& points = line.page;
    if (points.size() < 2 || line.lonlat.size() != points.size()) continue;
    std::vector<double> along(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i)
      along[i] =
          along[i - 1] + std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    PlacedLabel label;
    label.value = line.value;
    label.text = texts[n];
    label.half_width = TextWidth(texts[n], style.font_points, style.bold) / 2 + style.pad_x;
    label.half_height = halfHeight;
    const double length = along.back();
    if (length < 2 * label.half_width) continue;
    // The first label's distance from the line's start is staggered from one line to the next
    // (by the golden ratio's fraction), so that the labels of parallel lines do not stand in
    // rows across the map.
    const double stagger = 0.25 + 0.5 * std::fmod(0.618034 * static_cast<double>(n), 1.0);
    double next = std::min(spacing.along * stagger, length / 2);
    double tried = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double s = along[i];
      if (s < next || s - tried < step) continue;
      if (s < label.half_width || s > length - label.half_width) continue;
      tried = s;
      // Along the chord under the label; the line must keep within half the box's height of
      // it there, or the text would stand off a bending line.
      const PagePoint a = PointAt(points, along, s - label.half_width);
      const PagePoint b = PointAt(points, along, s + label.half_width);
      bool straight = true;
      for (std::size_t k = i; k > 0 && along[k] > s - label.half_width && straight; --k)
        straight = SegmentDistance(points[k], a, b) <= label.half_height;
      for (std::size_t k = i; k < points.size() && along[k] < s + label.half_width && straight; ++k)
        straight = SegmentDistance(points[k], a, b) <= label.half_height;
      if (!straight) continue;
      label.angle = std::atan2(b.y - a.y, b.x - a.x);
      label.centre = points[i];
      label.at = line.lonlat[i];
      if (!BoxInside(label, label.half_height, frame)) continue;
      if (std::any_of(placed.begin(), placed.end(), [&](const PlacedLabel& other) {
            return BoxesOverlap(label, other, spacing.between);
          }))
        continue;
      placed.push_back(label);
      next = s + spacing.along;
    }
  }
}

}  // namespace kelvor::cli
