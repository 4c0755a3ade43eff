#include "map/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
#include "map/palette.h"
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
  bool Trace(std::vector<ContourLine>& contours);

  const GmtPage& Page() const { return m_page; }

 private:
  bool Layer(const char* module, GmtSession::Grid grid, std::vector<std::string> args,
             bool last = false) {
    return m_page.Layer(module, grid, std::move(args), last);
  }
  bool Legend() const { return m_anyZone || m_hasZero; }

  GmtSession& m_session;
  const Picture& m_picture;
  const MapFrame m_frame;
  GmtPage m_page;
  bool m_anyZone = false;
  bool m_hasZero = false;
  GmtSession::Grid m_bands = -1, m_contours = -1, m_zones = -1, m_horizontal = -1;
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

// The labels' spacing along a line and the least distance between two labels, on one line or
// on neighbouring ones, as fractions of the map's width: parallel lines would otherwise have
// their labels in rows across the map, crowding into one another; GMT leaves out a label closer
// than that to one already placed (in one call).
constexpr double kLabelSpacingOfWidth = 0.25;
constexpr double kLabelClearanceOfWidth = 0.06;

// The labels' number format for GMT: every level with the decimals the interval needs, so "3.0"
// stands beside "3.1" and "-0.5" beside "0.0".
std::string LabelFormat(const Picture& picture) {
  std::vector<double> numbers = picture.levels;
  numbers.push_back(picture.interval);
  return "--FORMAT_FLOAT_MAP=%." + std::to_string(LevelDecimals(numbers)) + "f";
}

// Contours with labels, the zero line over them in a heavy green.
bool Chart::DrawContours() {
  std::vector<double> others;
  for (const double level : m_picture.levels)
    if (level != 0) others.push_back(level);
  const std::string labelGap = "-Gd" + Centimetres(m_frame.width * kLabelSpacingOfWidth) + "+r" +
                               Centimetres(m_frame.width * kLabelClearanceOfWidth);
  const std::string format = LabelFormat(m_picture);
  // A few levels a call, so that a stop signal is seen between them.
  for (const std::vector<double>& group : LevelGroups(others, m_picture.axes.Nodes())) {
    const std::string list = LevelList(group);
    if (!Layer("grdcontour", m_contours,
               {"-C" + list, "-A" + list + "+f6.5p,Helvetica,black+gwhite@35+c1p/0.5p", labelGap,
                "-Wa0.4p,gray20", format}))
      return false;
  }
  return !m_hasZero || Layer("grdcontour", m_contours,
                             {"-C0,", "-A0,+f8p,Helvetica-Bold," + kZeroColour, labelGap,
                              "-Wa1.8p," + kZeroColour, format});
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

bool Chart::Trace(std::vector<ContourLine>& contours) {
  // The lines of a few levels at a time, in ascending order as one call gives them, with a stop
  // signal seen between the calls.
  for (const std::vector<double>& group : LevelGroups(m_picture.levels, m_picture.axes.Nodes()))
    if (m_page.Stopped() ||
        !m_session.Contours(m_contours, LevelList(group), contours, m_page.error))
      return false;
  return !m_page.Stopped();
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
  const bool drawn = chart.Prepare() && chart.DrawField() && chart.DrawZones() &&
                     chart.DrawContours() && chart.DrawZoneEdges() && chart.DrawCoast() &&
                     chart.DrawFrame() && chart.DrawColourBar() && chart.DrawLegend() &&
                     chart.Convert(pictureFile) &&
                     (georeference == nullptr || chart.Georeference(pictureFile, *georeference)) &&
                     (contours == nullptr || chart.Trace(*contours));
  return chart.Page().Outcome(drawn);
}

}  // namespace kelvor::cli
