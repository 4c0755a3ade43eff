// Contour labels of a map: each one's box inside the frame with a margin of half its height, no
// two touching, all written in one number format. The boxes are checked here by sampling their
// outlines against the frame and against one another, not with the placement's own geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/elements.h"
#include "map/chart.h"
#include "map/contour.h"
#include "map/gmt_session.h"
#include "map/gmt_text.h"
#include "map/labels.h"
#include "map/picture.h"
#include "map/sandbox.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;

// Even-odd rule, written out here so that the test does not lean on the placement's own.
bool Inside(PagePoint p, const std::vector<PagePoint>& polygon) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    if ((polygon[i].y > p.y) != (polygon[j].y > p.y) &&
        p.x < polygon[i].x + (p.y - polygon[i].y) / (polygon[j].y - polygon[i].y) *
                                 (polygon[j].x - polygon[i].x))
      inside = !inside;
  return inside;
}

// Points around the outline of the label's box grown by margin, a fiftieth of a millimetre apart
// at most, and its centre.
std::vector<PagePoint> Outline(const PlacedLabel& label, double margin) {
  const double c = std::cos(label.angle), s = std::sin(label.angle);
  const double w = label.half_width + margin, h = label.half_height + margin;
  std::vector<PagePoint> points = {label.centre};
  const int n = static_cast<int>(std::ceil(2 * std::max(w, h) / 0.002));
  for (int i = 0; i <= n; ++i) {
    const double t = -1 + 2.0 * i / n;
    for (const auto& [u, v] : {std::pair{t * w, -h}, {t * w, h}, {-w, t * h}, {w, t * h}})
      points.push_back({label.centre.x + u * c - v * s, label.centre.y + u * s + v * c});
  }
  return points;
}

// True when p lies in the label's box (not grown).
bool InBox(PagePoint p, const PlacedLabel& label) {
  const double dx = p.x - label.centre.x, dy = p.y - label.centre.y;
  const double u = dx * std::cos(label.angle) + dy * std::sin(label.angle);
  const double v = -dx * std::sin(label.angle) + dy * std::cos(label.angle);
  return std::fabs(u) <= label.half_width && std::fabs(v) <= label.half_height;
}

// Every box grown by half its height inside frame (the frame's outline also never passes through
// one), and no two boxes sharing a point.
void CheckLabels(const std::vector<PlacedLabel>& labels, const std::vector<PagePoint>& frame) {
  for (const PlacedLabel& label : labels) {
    SCOPED_TRACE(label.text + " at " + std::to_string(label.centre.x) + ", " +
                 std::to_string(label.centre.y));
    for (const PagePoint& p : Outline(label, label.half_height)) ASSERT_TRUE(Inside(p, frame));
    for (const PagePoint& corner : frame) ASSERT_FALSE(InBox(corner, label));
  }
  for (std::size_t i = 0; i < labels.size(); ++i)
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      SCOPED_TRACE(labels[i].text + " and " + labels[j].text);
      for (const PagePoint& p : Outline(labels[i], 0)) ASSERT_FALSE(InBox(p, labels[j]));
      for (const PagePoint& p : Outline(labels[j], 0)) ASSERT_FALSE(InBox(p, labels[i]));
    }
}

// A square frame of 10 cm, with a notch cut into its top edge (2 cm wide, 4 cm deep, from x = 4
// to 6): boxes near the notch have their corners inside while the notch's edge runs through them.
const std::vector<PagePoint> kNotchedFrame = {{0, 0}, {10, 0}, {10, 10}, {6, 10},
                                              {6, 6}, {4, 6},  {4, 10},  {0, 10}};

PlacedLabel Box(double x, double y, double angleDeg, double halfWidth = 0.3,
                double halfHeight = 0.1) {
  PlacedLabel label;
  label.centre = {x, y};
  label.angle = angleDeg * std::numbers::pi / 180;
  label.half_width = halfWidth;
  label.half_height = halfHeight;
  return label;
}

TEST(LabelBoxes, lie_inside_a_frame_only_when_no_edge_passes_through_them) {
  struct Case {
    const char* what;
    PlacedLabel label;
    double margin;
    bool inside;
  };
  const Case kCases[] = {
      {"in the middle of the lower half", Box(5, 3, 30), 0.1, true},
      {"over the bottom edge", Box(5, 0.05, 0), 0.1, false},
      {"clear of the edge but not of the margin", Box(5, 0.15, 0), 0.1, false},
      {"clear of the edge and the margin", Box(5, 0.25, 0), 0.1, true},
      {"turned upright near the left edge: its length now counts", Box(0.3, 5, 90), 0.1, true},
      {"turned flat there: it crosses the edge", Box(0.3, 5, 0), 0.1, false},
      {"across the notch, corners on both sides of it", Box(5, 7, 0, 1.5, 0.1), 0, false},
      {"below the notch's bottom", Box(5, 5.7, 0, 1.5, 0.1), 0.1, true},
      {"in the notch (outside the frame)", Box(5, 8, 0), 0, false},
      {"beside the notch", Box(3, 8, 90), 0.1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BoxInside(c.label, c.margin, kNotchedFrame), c.inside);
  }
}

TEST(LabelBoxes, overlap_when_closer_than_the_gap_in_any_direction) {
  struct Case {
    const char* what;
    PlacedLabel a, b;
    double gap;
    bool overlap;
  };
  const Case kCases[] = {
      {"side by side, 0.1 apart, no gap asked", Box(0, 0, 0), Box(0.7, 0, 0), 0, false},
      {"side by side, 0.1 apart, a gap of 0.2", Box(0, 0, 0), Box(0.7, 0, 0), 0.2, true},
      {"one above the other", Box(0, 0, 0), Box(0, 0.19, 0), 0, true},
      // A long thin box turned 45 degrees passes beside the other's corner without touching it;
      // their bounding rectangles overlap.
      {"turned past a corner", Box(0, 0, 0), Box(0.62, 0.42, 45), 0, false},
      {"turned into it", Box(0, 0, 0), Box(0.5, 0.2, 45), 0, true},
      {"crossed at right angles", Box(0, 0, 0), Box(0, 0, 90), 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BoxesOverlap(c.a, c.b, c.gap), c.overlap);
    EXPECT_EQ(BoxesOverlap(c.b, c.a, c.gap), c.overlap);
  }
}

TEST(TextWidth, follows_the_widths_of_digits_sign_and_point) {
  const double em = 10.0 / 72 * 2.54;  // 10 points, cm
  EXPECT_NEAR(TextWidth("10", 10, false), 2 * 0.556 * em, 1e-12);
  EXPECT_NEAR(TextWidth("-1.5", 10, false), (0.333 + 0.556 + 0.278 + 0.556) * em, 1e-12);
  EXPECT_GT(TextWidth("-12.5", 8, true), TextWidth("2.5", 8, true));
}

// Lines on the page, a vertex a millimetre apart.
LabelLine Line(double value, std::vector<PagePoint> corners) {
  LabelLine line;
  line.value = value;
  for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
    const PagePoint a = corners[k], b = corners[k + 1];
    const int n = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.1));
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      line.page.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
      line.lonlat.emplace_back(line.page.back().x, line.page.back().y);
    }
  }
  line.page.push_back(corners.back());
  line.lonlat.emplace_back(corners.back().x, corners.back().y);
  return line;
}

// Parallel lines 2 mm apart from edge to edge of a square frame, closer than labels can stand
// side by side, with their ends on the frame; one line in a tight zigzag (no straight stretch
// as long as a label); one line shorter than its label.
TEST(PlaceLabels, keeps_inside_the_frame_apart_and_along_straight_stretches) {
  const std::vector<PagePoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<LabelLine> lines;
  std::vector<std::string> texts;
  for (int k = 0; k < 20; ++k) {
    const double x = 3 + 0.2 * k;
    lines.push_back(Line(k, {{x - 1, 0}, {x + 1, 10}}));
    texts.push_back(LevelLabel(k, 1));
  }
  std::vector<PagePoint> zigzag;
  for (int i = 0; i <= 40; ++i) zigzag.push_back({0.5 + (i % 2) * 0.3, 0.1 * i + 1});
  lines.push_back(Line(100, zigzag));
  texts.push_back("100.0");
  lines.push_back(Line(200, {{8, 5}, {8.2, 5}}));
  texts.push_back("200.0");

  std::vector<PlacedLabel> labels;
  PlaceLabels(lines, texts, LabelStyle{}, LabelSpacing{4, 0.5}, square, labels);
  CheckLabels(labels, square);
  std::set<double> labelled;
  for (const PlacedLabel& label : labels) labelled.insert(label.value);
  EXPECT_FALSE(labelled.count(100)) << "a label on the zigzag";
  EXPECT_FALSE(labelled.count(200)) << "a label on a line shorter than it";
  // Staggered along the lines, most of the parallel lines find room for a label.
  EXPECT_GE(labelled.size(), 12u);
  for (const PlacedLabel& label : labels) {
    // Along its line, which rises 10 over 2.
    EXPECT_NEAR(label.angle, std::atan2(10, 2), 1e-6);
    EXPECT_EQ(label.text, LevelLabel(label.value, 1));
  }
  // Labels already placed are kept clear of: a second pass over the same lines adds labels only
  // where they keep clear of the first pass's.
  std::vector<PlacedLabel> more = labels;
  PlaceLabels(lines, texts, LabelStyle{}, LabelSpacing{4, 0.5}, square, more);
  CheckLabels(more, square);
}

// ---- The labels of maps drawn with GMT ----

// A declination map's picture over region at step, from `kelvor-cli grid` at 2026-01-01.
Picture DeclinationPicture(const std::string& region, const std::string& step, double interval) {
  Picture picture;
  EXPECT_FALSE(ResolveArea(region, step, picture));
  picture.element = FindMappedElement("declination");
  const auto r = test::RunCli(
      {"--format", "json", "grid", "--region=" + region, "--step", step, "--date", "2026-01-01"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& line : test::Lines(r.out))
    picture.values.push_back(json::parse(line)["declination"].get<float>());
  EXPECT_EQ(picture.values.size(), picture.axes.Nodes());
  picture.horizontal.assign(picture.values.size(), 20000);
  picture.contour_values = ContourValues(picture.axes, picture.values, true);
  EXPECT_FALSE(SetLevels(picture, interval));
  return picture;
}

// The picture's traced values at (lon, lat), interpolated between the four nodes around it: on a
// contour line's vertex (a grid line), the line's level. NaN where a node is masked.
double ValueAt(const Picture& picture, LonLat at) {
  const GridAxes& axes = picture.axes;
  const double x = (at.first - axes.west) / axes.lon_step;
  const double y = (axes.north - at.second) / axes.lat_step;
  const int column = std::clamp(static_cast<int>(std::floor(x)), 0, axes.columns - 2);
  const int row = std::clamp(static_cast<int>(std::floor(y)), 0, axes.rows - 2);
  const auto node = [&](int r, int c) {
    return static_cast<double>(
        picture.contour_values[static_cast<std::size_t>(r) * axes.columns + c]);
  };
  const double s = x - column, t = y - row;
  return (1 - s) * (1 - t) * node(row, column) + s * (1 - t) * node(row, column + 1) +
         (1 - s) * t * node(row + 1, column) + s * t * node(row + 1, column + 1);
}

TEST(MapLabels, stay_inside_the_frame_and_apart_in_one_number_format) {
  if (!MapSupported()) GTEST_SKIP() << "this build has no GMT";
  struct Case {
    const char* what;
    const char* region;
    const char* step;
    double interval;
    int decimals;
    double labelled;           // the least share of the levels with a label
    bool cylindrical = false;  // Mercator or Robinson
  };
  const Case kCases[] = {
      {"the Alps, conic", "5/15/44/48", "0.05", 0.1, 1, 0.75},
      {"Iceland, conic", "-25/-13/63/67", "0.05", 0.2, 1, 0.75},
      {"the Pacific across the antimeridian, Mercator", "150/240/-40/20", "0.5", 1, 0, 0.75, true},
      // Most levels of the globe only ring the magnetic poles in small, crowded loops.
      {"the globe, Robinson", "-180/180/-90/90", "2", 10, 0, 0.3, true},
      {"the globe at a fine interval", "-180/180/-90/90", "2", 2.5, 1, 0.15, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Picture picture = DeclinationPicture(c.region, c.step, c.interval);
    PrivateDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    std::vector<PlacedLabel> labels;
    std::vector<PagePoint> frame;
    const Failure failure = ChartLabels(picture, directory.Path(), labels, frame);
    ASSERT_FALSE(failure) << failure.message;
    ASSERT_EQ(frame.size(), 4u * kFrameEdgePoints);
    CheckLabels(labels, frame);
    // Levels are labelled somewhere, each in the map's one format.
    std::set<double> labelled;
    const Region& region = picture.region;
    for (const PlacedLabel& label : labels) {
      labelled.insert(label.value);
      EXPECT_EQ(label.text, LevelLabel(label.value, c.decimals));
      // On its own line.
      EXPECT_NEAR(ValueAt(picture, label.at), label.value, c.interval * 0.01) << label.text;
      // Drawn there: in Mercator and Robinson a parallel is a straight line across the page, its
      // longitudes spaced evenly between the frame's west and east edges.
      if (c.cylindrical) {
        const double f =
            (label.at.second - region.south) / (region.north - region.south) * kFrameEdgePoints;
        const int i = std::min(static_cast<int>(f), kFrameEdgePoints - 1);
        const auto edge = [&](int from, int k) {
          return frame[static_cast<std::size_t>(from + k)];
        };
        // The east edge runs north from index 100, the west edge south from 300 to 399 and
        // back to the south-west corner at 0.
        const PagePoint east0 = edge(kFrameEdgePoints, i), east1 = edge(kFrameEdgePoints, i + 1);
        const auto west = [&](int k) { return k == 0 ? frame[0] : edge(4 * kFrameEdgePoints, -k); };
        const PagePoint west0 = west(i), west1 = west(i + 1);
        const double t = f - i;
        const PagePoint e{east0.x + t * (east1.x - east0.x), east0.y + t * (east1.y - east0.y)};
        const PagePoint w{west0.x + t * (west1.x - west0.x), west0.y + t * (west1.y - west0.y)};
        const double g = (label.at.first - region.west) / (region.east - region.west);
        EXPECT_NEAR(label.centre.x, w.x + g * (e.x - w.x), 0.02) << label.text;
        EXPECT_NEAR(label.centre.y, w.y + g * (e.y - w.y), 0.02) << label.text;
      }
    }
    EXPECT_GE(static_cast<double>(labelled.size()),
              c.labelled * static_cast<double>(picture.levels.size()))
        << labelled.size() << " of " << picture.levels.size() << " levels labelled";
  }
}

}  // namespace
}  // namespace kelvor::cli
