#include "map/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "core/library.h"
#include "geomag/point.h"
#include "map/gmt_page.h"
#include "map/gmt_session.h"
#include "map/gmt_text.h"
#include "map/labels.h"
#include "map/palette.h"
#include "map/process_scope.h"
#include "map/projection.h"

namespace kelvor::cli {
namespace {

// The compass zones' colours, the zero line's and the page's defaults.
const std::string kZoneCaution = "150/150/150";
const std::string kZoneUnreliable = "45/45/45";
const std::string kZeroColour = "0/110/0";
// Where the frame's lower-left corner lies on the page, cm.
constexpr double kOriginXcm = 3, kOriginYcm = 8;
constexpr std::pair<const char*, const char*> kDefaults[] = {
    {"PS_MEDIA", "60cx60c"},
    {"MAP_ORIGIN_X", "3c"},
    {"MAP_ORIGIN_Y", "8c"},
    {"FONT_TITLE", "14p,Helvetica-Bold,black"},
    {"FONT_SUBTITLE", "9p,Helvetica,black"},
    {"FONT_ANNOT_PRIMARY", "8p,Helvetica,black"},
    {"FONT_LABEL", "9p,Helvetica,black"},
    {"FORMAT_GEO_MAP", "ddd:mmF"},
    {"MAP_TITLE_OFFSET", "10p"},
    {"MAP_ANNOT_OBLIQUE", "separate"},
    {"PS_CHAR_ENCODING", "ISOLatin1+"}};

// Compass zones: 1 where H is below 6000 nT, 2 below 2000 nT, NaN (transparent) elsewhere.
std::vector<float> CompassZones(const std::vector<float>& horizontal) {
  std::vector<float> zones(horizontal.size(), std::numeric_limits<float>::quiet_NaN());
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (horizontal[i] < kCompassUnreliableNt)
      zones[i] = 2;
    else if (horizontal[i] < kCompassCautionNt)
      zones[i] = 1;
  }
  return zones;
}

bool AnyFinite(const std::vector<float>& values) {
  return std::any_of(values.begin(), values.end(), [](float v) { return !std::isnan(v); });
}

// True where masking the wrap removed a value: the picture then jumps from +180 to -180.
bool Jumps(const Picture& picture) {
  for (std::size_t i = 0; i < picture.values.size(); ++i)
    if (std::isnan(picture.contour_values[i]) && !std::isnan(picture.values[i])) return true;
  return false;
}

// The node-levels one grdcontour call traces at most: a call cannot be cut short, so a stop
// signal waits for the one under way. grdcontour takes about 40 ns a node and level, so a call
// of this many lasts about a third of a second (4 s for 36 levels over 2.9 million nodes in
// one call).
constexpr double kContourNodeLevelsPerCall = 8e6;

// levels cut into groups for one grdcontour call each, in ascending order; a group has at least
// one level.
std::vector<std::vector<double>> LevelGroups(const std::vector<double>& levels,
                                             std::uint64_t nodes) {
  const std::size_t perCall = static_cast<std::size_t>(std::max(
      1.0,
      std::floor(kContourNodeLevelsPerCall / std::max<double>(1, static_cast<double>(nodes)))));
  std::vector<std::vector<double>> groups;
  for (std::size_t i = 0; i < levels.size(); i += perCall)
    groups.emplace_back(
        levels.begin() + static_cast<std::ptrdiff_t>(i),
        levels.begin() + static_cast<std::ptrdiff_t>(std::min(levels.size(), i + perCall)));
  return groups;
}

std::string ZeroLineName(const ElementInfo& element, bool difference) {
  if (difference) return "No difference";
  if (element.name == "declination") return "Agonic line (0@.)";
  if (element.name == "inclination") return "Magnetic equator (0@.)";
  return "Zero line";
}

// The legend's entries: the two compass zones and the zero line, those the map shows.
std::string LegendText(const ElementInfo& element, bool zones, bool zero, bool difference) {
  std::string text = "N " + std::to_string((zones ? 2 : 0) + (zero ? 1 : 0)) + "\n";
  if (zones) {
    text += "S 0.3c s 0.4c " + kZoneCaution + "@45 0.5p,gray10,- 0.7c Compass caution: H < " +
            LevelText(kCompassCautionNt) + " nT\n";
    text += "S 0.3c s 0.4c " + kZoneUnreliable + "@45 0.7p,black 0.7c Compass unreliable: H < " +
            LevelText(kCompassUnreliableNt) + " nT\n";
  }
  if (zero)
    text += "S 0.3c - 0.55c - 1.8p," + kZeroColour + " 0.7c " + ZeroLineName(element, difference) +
            "\n";
  return text;
}

// One map being drawn: the layers go one after the other onto one page, each a GMT module; every
// step returns false with the page's error set, or when a stop signal has arrived.
class Chart {
 public:
  Chart(GmtSession& session, const Picture& picture, const std::string& directory,
        const std::atomic<int>& cancel)
      : m_session(session),
        m_picture(picture),
        m_frame(FrameOf(picture.region, picture.georeferenced)),
        m_page(session, directory, {m_frame.region, m_frame.projection}, cancel) {}

  bool Prepare();
  // The contour lines of every level, traced by GMT as it draws them, then the labels' places
  // on them.
  bool TraceLines();
  bool ChooseLabels();
  bool DrawField();
  bool DrawZones();
  bool DrawContours();
  bool DrawZoneEdges();
  bool DrawCoast();
  bool DrawFrame();
  bool DrawColourBar();
  bool DrawLegend();
  bool Convert(std::string& pictureFile);
  // The world file of the PNG Convert made (the page's origin and the frame's projection).
  bool Georeference(const std::string& pictureFile, MapGeoreference& georeference);
  // The lines TraceLines traced, handed over.
  std::vector<ContourLine> TakeLines() { return std::move(m_lines); }
  const std::vector<PlacedLabel>& Labels() const { return m_labels; }
  const std::vector<PagePoint>& FramePolygon() const { return m_framePolygon; }

  const GmtPage& Page() const { return m_page; }

 private:
  bool Layer(const char* module, GmtSession::Grid grid, std::vector<std::string> args,
             bool last = false) {
    return m_page.Layer(module, grid, std::move(args), last);
  }
  bool Legend() const { return m_anyZone || m_hasZero; }
  // Page positions (cm from the frame's lower-left corner) of points, by GMT's mapproject in the
  // map's own projection.
  bool Project(const std::vector<LonLat>& points, std::vector<PagePoint>& page);
  // Writes the fixed label positions of levels into the file name and sets option to
  // grdcontour's -Gf for it; option is empty when none of levels has a label.
  bool LabelFile(const std::string& name, const std::vector<double>& levels, std::string& option);

  GmtSession& m_session;
  const Picture& m_picture;
  const MapFrame m_frame;
  GmtPage m_page;
  bool m_anyZone = false;
  bool m_hasZero = false;
  GmtSession::Grid m_bands = -1, m_contours = -1, m_zones = -1, m_horizontal = -1;
  std::vector<ContourLine> m_lines;
  std::vector<PlacedLabel> m_labels;
  std::vector<PagePoint> m_framePolygon;
  int m_labelFiles = 0;
};

// The colour bands, the compass zones and the grids GMT draws from; GMT's defaults for the page.
bool Chart::Prepare() {
  const Picture& picture = m_picture;
  const Palette palette =
      MakePalette(*picture.element, picture.min, picture.max, !picture.difference_from.empty());
  // The field in colour: each node's position on the colour bar.
  std::vector<float> bands(picture.values.size());
  for (std::size_t i = 0; i < bands.size(); ++i)
    bands[i] = BandPosition(palette, picture.values[i]);
  const std::vector<float> zones = CompassZones(picture.horizontal);
  m_anyZone = AnyFinite(zones);
  m_hasZero = std::find(picture.levels.begin(), picture.levels.end(), 0.0) != picture.levels.end();
  const std::string zonesTable = "0.5 " + kZoneCaution + " 1.5 " + kZoneCaution + "\n1.5 " +
                                 kZoneUnreliable + " 2.5 " + kZoneUnreliable + "\n";
  if (!m_page.Write("field.cpt", ColourTable(palette)) || !m_page.Write("zones.cpt", zonesTable) ||
      !m_page.Write("colorbar.txt", ColourBarAnnotations(palette)))
    return false;
  for (const auto& [key, value] : kDefaults) m_session.SetDefault(key, value);
  // A portrait page has the picture's axes, so that a crop's corner on it places the picture.
  if (picture.georeferenced) m_session.SetDefault("PS_PAGE_ORIENTATION", "portrait");
  std::string& error = m_page.error;
  m_bands = m_session.AddGrid(picture.axes, bands, error);
  m_contours = m_bands < 0 ? -1 : m_session.AddGrid(picture.axes, picture.contour_values, error);
  m_zones = m_contours < 0 ? -1 : m_session.AddGrid(picture.axes, zones, error);
  m_horizontal = m_zones < 0 ? -1 : m_session.AddGrid(picture.axes, picture.horizontal, error);
  return m_horizontal >= 0;
}

// The field. Where an angle jumps from +180 to -180 the picture is resampled from the nearest
// node without antialiasing: interpolating or averaging across the jump would paint the colours
// of every value in between along it.
bool Chart::DrawField() {
  return Layer("grdimage", m_bands,
               {"-C" + m_page.Path("field.cpt"), Jumps(m_picture) ? "-nn+a" : "-nl"});
}

// The compass zones over the field, half transparent.
bool Chart::DrawZones() {
  return !m_anyZone || Layer("grdimage", m_zones, {"-C" + m_page.Path("zones.cpt"), "-Q", "-t45"});
}

// The labels' spacing along a line and the least gap between two labels, on one line or on
// neighbouring ones, as fractions of the map's width: parallel lines would otherwise have their
// labels crowding into one another.
constexpr double kLabelSpacingOfWidth = 0.25;
constexpr double kLabelClearanceOfWidth = 0.06;
// The labels' fonts: the lines' and the zero line's.
constexpr double kLabelPoints = 6.5, kZeroLabelPoints = 8;
// The most line vertices projected to choose label positions from; longer lines are thinned to
// every k-th vertex (keeping both ends), which leaves candidates well under a millimetre apart
// on any map this draws.
constexpr std::size_t kMostLabelVertices = 400'000;
// How far from a given point grdcontour looks for the line to put its label on. The points are
// the lines' own vertices, so they lie on their line; other levels' lines are further away.
constexpr const char* kLabelSlop = "/0.005c";

// The decimals every label is written with: those every level and the interval need, so "3.0"
// stands beside "3.1" and "-0.5" beside "0.0".
int LabelDecimals(const Picture& picture) {
  std::vector<double> numbers = picture.levels;
  numbers.push_back(picture.interval);
  return LevelDecimals(numbers);
}

// The labels' number format for GMT, the same decimals.
std::string LabelFormat(const Picture& picture) {
  return "--FORMAT_FLOAT_MAP=%." + std::to_string(LabelDecimals(picture)) + "f";
}

bool Chart::TraceLines() {
  // The lines of a few levels at a time, in ascending order as one call gives them, with a stop
  // signal seen between the calls.
  m_lines.clear();
  for (const std::vector<double>& group : LevelGroups(m_picture.levels, m_picture.axes.Nodes()))
    if (m_page.Stopped() ||
        !m_session.Contours(m_contours, LevelList(group), m_lines, m_page.error))
      return false;
  return !m_page.Stopped();
}

bool Chart::Project(const std::vector<LonLat>& points, std::vector<PagePoint>& page) {
  page.clear();
  if (points.empty()) return true;
  std::string text;
  text.reserve(points.size() * 40);
  char row[96];
  for (const auto& [lon, lat] : points) {
    std::snprintf(row, sizeof row, "%.17g %.17g\n", lon, lat);
    text += row;
  }
  const std::string in = m_page.Path("label-points.txt"), out = m_page.Path("label-page.txt");
  if (!m_page.Write("label-points.txt", text) ||
      !m_session.Call("mapproject",
                      {in, m_frame.region, m_frame.projection, "--PROJ_LENGTH_UNIT=cm",
                       "--FORMAT_FLOAT_OUT=%.10g", "->" + out},
                      m_page.error))
    return false;
  std::ifstream file(out);
  for (double x = 0, y = 0; file >> x >> y;) page.push_back({x, y});
  if (page.size() != points.size()) {
    m_page.error = "GMT mapproject gave " + std::to_string(page.size()) + " points for " +
                   std::to_string(points.size());
    return false;
  }
  return true;
}

bool Chart::ChooseLabels() {
  if (m_page.Stopped()) return false;
  // The frame: the region's edges, anticlockwise from the south-west.
  const Region& r = m_picture.region;
  std::vector<LonLat> edge;
  constexpr int kEdgePoints = kFrameEdgePoints;
  for (int i = 0; i < kEdgePoints; ++i)
    edge.emplace_back(r.west + (r.east - r.west) * i / kEdgePoints, r.south);
  for (int i = 0; i < kEdgePoints; ++i)
    edge.emplace_back(r.east, r.south + (r.north - r.south) * i / kEdgePoints);
  for (int i = 0; i < kEdgePoints; ++i)
    edge.emplace_back(r.east - (r.east - r.west) * i / kEdgePoints, r.north);
  for (int i = 0; i < kEdgePoints; ++i)
    edge.emplace_back(r.west, r.north - (r.north - r.south) * i / kEdgePoints);
  if (!Project(edge, m_framePolygon)) return false;

  // Every line's vertices, thinned when there are many, projected in one call.
  std::size_t total = 0;
  for (const ContourLine& line : m_lines) total += line.points.size();
  const std::size_t stride =
      std::max<std::size_t>(1, (total + kMostLabelVertices - 1) / kMostLabelVertices);
  std::vector<LabelLine> zero, others;
  std::vector<LonLat> all;
  for (const ContourLine& line : m_lines) {
    LabelLine label;
    label.value = line.value;
    for (std::size_t i = 0; i < line.points.size(); i += stride)
      label.lonlat.push_back(line.points[i]);
    if (line.points.size() > 1 && (line.points.size() - 1) % stride != 0)
      label.lonlat.push_back(line.points.back());
    (line.value == 0 ? zero : others).push_back(std::move(label));
  }
  // In the order the page positions are handed back below.
  for (const std::vector<LabelLine>* group : {&zero, &others})
    for (const LabelLine& line : *group)
      all.insert(all.end(), line.lonlat.begin(), line.lonlat.end());
  std::vector<PagePoint> page;
  if (!Project(all, page)) return false;
  std::size_t next = 0;
  for (std::vector<LabelLine>* group : {&zero, &others})
    for (LabelLine& line : *group) {
      line.page.assign(page.begin() + static_cast<std::ptrdiff_t>(next),
                       page.begin() + static_cast<std::ptrdiff_t>(next + line.lonlat.size()));
      next += line.lonlat.size();
    }

  // The zero line's labels first, then the others', in one number format.
  const int decimals = LabelDecimals(m_picture);
  const auto texts = [&](const std::vector<LabelLine>& lines) {
    std::vector<std::string> text;
    for (const LabelLine& line : lines) text.push_back(LevelLabel(line.value, decimals));
    return text;
  };
  const LabelSpacing spacing{m_frame.width * kLabelSpacingOfWidth,
                             m_frame.width * kLabelClearanceOfWidth};
  LabelStyle bold;
  bold.font_points = kZeroLabelPoints;
  bold.bold = true;
  LabelStyle plain;
  plain.font_points = kLabelPoints;
  m_labels.clear();
  PlaceLabels(zero, texts(zero), bold, spacing, m_framePolygon, m_labels);
  PlaceLabels(others, texts(others), plain, spacing, m_framePolygon, m_labels);
  return !m_page.Stopped();
}

bool Chart::LabelFile(const std::string& name, const std::vector<double>& levels,
                      std::string& option) {
  std::string text;
  char row[96];
  for (const PlacedLabel& label : m_labels)
    if (std::any_of(levels.begin(), levels.end(), [&](double level) {
          return std::fabs(level - label.value) <= 1e-9 * std::max(1.0, std::fabs(level));
        })) {
      std::snprintf(row, sizeof row, "%.17g %.17g\n", label.at.first, label.at.second);
      text += row;
    }
  option.clear();
  if (text.empty()) return true;
  // GMT reads the file's name up to its first '/' (what follows is the slop), so the name is
  // given relative to the page's directory, where grdcontour then runs.
  option = "-Gf" + name + kLabelSlop;
  return m_page.Write(name, text);
}

// Contours with labels at the places ChooseLabels found, the zero line over them in a heavy
// green.
bool Chart::DrawContours() {
  std::vector<double> others;
  for (const double level : m_picture.levels)
    if (level != 0) others.push_back(level);
  const std::string format = LabelFormat(m_picture);
  std::string labels;
  // The label files are read from the page's directory (see LabelFile). Nothing else of the
  // drawing runs meanwhile, and every other path is absolute.
  const ScopedWorkingDirectory inPage(m_page.Path(""));
  // A few levels a call, so that a stop signal is seen between them. A call whose lines have no
  // label draws them without.
  for (const std::vector<double>& group : LevelGroups(others, m_picture.axes.Nodes())) {
    const std::string list = LevelList(group);
    if (!LabelFile("labels-" + std::to_string(m_labelFiles++) + ".txt", group, labels) ||
        !Layer("grdcontour", m_contours,
               labels.empty()
                   ? std::vector<std::string>{"-C" + list, "-A-", "-W0.4p,gray20"}
                   : std::vector<std::string>{"-C" + list,
                                              "-A" + list + "+f" + LevelText(kLabelPoints) +
                                                  "p,Helvetica,black+gwhite@35+c1p/0.5p",
                                              labels, "-Wa0.4p,gray20", format}))
      return false;
  }
  if (!m_hasZero) return true;
  const std::string zeroPen = "1.8p," + kZeroColour;
  return LabelFile("labels-zero.txt", {0.0}, labels) &&
         Layer("grdcontour", m_contours,
               labels.empty() ? std::vector<std::string>{"-C0,", "-A-", "-W" + zeroPen}
                              : std::vector<std::string>{"-C0,",
                                                         "-A0,+f" + LevelText(kZeroLabelPoints) +
                                                             "p,Helvetica-Bold," + kZeroColour,
                                                         labels, "-Wa" + zeroPen, format});
}

// The edges of the compass zones.
bool Chart::DrawZoneEdges() {
  return !m_anyZone || (Layer("grdcontour", m_horizontal,
                              {"-C" + LevelText(kCompassCautionNt) + ",", "-W0.5p,gray10,-"}) &&
                        Layer("grdcontour", m_horizontal,
                              {"-C" + LevelText(kCompassUnreliableNt) + ",", "-W0.7p,black"}));
}

// Coastlines and national borders, at the resolution the region's size calls for.
bool Chart::DrawCoast() {
  return Layer("pscoast", -1,
               {m_frame.coastline, "-W0.3p,black", "-N1/0.25p,gray35", m_frame.coast_area});
}

// The graticule and the titles.
bool Chart::DrawFrame() {
  std::vector<std::string> args = m_frame.graticule;
  args.push_back("-B+t" + m_picture.title + "+s" + m_picture.subtitle);
  return Layer("psbasemap", -1, std::move(args));
}

// The colour bar: equal boxes, annotated with the band boundaries.
bool Chart::DrawColourBar() {
  const ElementInfo& element = *m_picture.element;
  std::string label = std::string(element.label) +
                      (m_picture.difference_from.empty() ? "" : " difference") + " (" +
                      GmtUnit(element);
  if (!element.sense.empty()) label += ", " + std::string(element.sense);
  label += ")";
  return Layer("psscale", -1,
               {"-C" + m_page.Path("field.cpt"),
                "-DJBC+w" + Centimetres(std::min(m_frame.width * 0.8, 16.0)) + "/0.3c+o0/1.1c+h",
                "-Bxc" + m_page.Path("colorbar.txt"), "-Bx+l" + label, "--FONT_ANNOT_PRIMARY=7p"},
               !Legend());
}

// The legend: the zones and the zero line.
bool Chart::DrawLegend() {
  if (!Legend()) return true;
  const int entries = (m_anyZone ? 2 : 0) + (m_hasZero ? 1 : 0);
  return m_page.Write("legend.txt", LegendText(*m_picture.element, m_anyZone, m_hasZero,
                                               !m_picture.difference_from.empty())) &&
         Layer("pslegend", -1,
               {m_page.Path("legend.txt"),
                "-DJBC+w" + Centimetres(m_frame.width * entries / 3) + "+o0/2.7c"},
               true);
}

bool Chart::Convert(std::string& pictureFile) {
  return m_page.Convert(m_picture.format, pictureFile);
}

bool Chart::Georeference(const std::string& pictureFile, MapGeoreference& georeference) {
  double left = 0, bottom = 0;
  if (!m_page.PictureCorner(left, bottom)) return false;
  const int rows = PngRows(pictureFile);
  if (rows <= 0) {
    m_page.error = "GMT made no PNG picture";
    return false;
  }
  // The frame's lower-left corner is the page's origin (MAP_ORIGIN_X and _Y), in points.
  georeference.world = WorldFileOf(m_frame, left, bottom, rows, GmtPage::kPngDpi,
                                   kOriginXcm / 2.54 * 72, kOriginYcm / 2.54 * 72);
  georeference.crs = m_frame.crs;
  return true;
}

}  // namespace

int PngRows(const std::string& path) {
  // The signature (8 bytes), the IHDR chunk's length and type (8), its width (4) and height (4),
  // big-endian.
  std::ifstream file(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return 0;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), head) ||
      std::string(reinterpret_cast<char*>(head) + 12, 4) != "IHDR")
    return 0;
  const std::uint32_t rows = (std::uint32_t{head[20]} << 24) | (std::uint32_t{head[21]} << 16) |
                             (std::uint32_t{head[22]} << 8) | head[23];
  return rows > 0 && rows < (1u << 30) ? static_cast<int>(rows) : 0;
}

Failure DrawChart(const Picture& picture, const std::string& directory, std::string& pictureFile,
                  std::vector<ContourLine>* contours, const std::atomic<int>& cancel,
                  MapGeoreference* georeference) {
  std::string error;
  GmtSession session(directory, error);
  if (!session.Open()) return {FailureKind::kOutputWrite, error, 0};
  Chart chart(session, picture, directory, cancel);
  const bool drawn = chart.Prepare() && chart.TraceLines() && chart.ChooseLabels() &&
                     chart.DrawField() && chart.DrawZones() && chart.DrawContours() &&
                     chart.DrawZoneEdges() && chart.DrawCoast() && chart.DrawFrame() &&
                     chart.DrawColourBar() && chart.DrawLegend() && chart.Convert(pictureFile) &&
                     (georeference == nullptr || chart.Georeference(pictureFile, *georeference));
  if (drawn && contours != nullptr) *contours = chart.TakeLines();
  return chart.Page().Outcome(drawn);
}

Failure ChartLabels(const Picture& picture, const std::string& directory,
                    std::vector<PlacedLabel>& labels, std::vector<PagePoint>& frame) {
  std::string error;
  GmtSession session(directory, error);
  if (!session.Open()) return {FailureKind::kOutputWrite, error, 0};
  const std::atomic<int> cancel{0};
  Chart chart(session, picture, directory, cancel);
  const bool chosen = chart.Prepare() && chart.TraceLines() && chart.ChooseLabels();
  labels = chart.Labels();
  frame = chart.FramePolygon();
  return chart.Page().Outcome(chosen);
}

}  // namespace kelvor::cli
