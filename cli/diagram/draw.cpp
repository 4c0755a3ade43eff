#include "diagram/draw.h"

#include "core/library.h"
#include "core/plugin.h"
#include "text/parse.h"
#include "text/text.h"

#include <cctype>
#include <filesystem>

#ifdef KELVOR_HAVE_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#endif

namespace kelvor::cli {

// The Cairo plugin (KELVOR_PLUGIN_MODULE) is built from this file too: of it, only Cairo's table.
#ifndef KELVOR_PLUGIN_MODULE

std::optional<DiagramFormat> DiagramFormatOf(const std::string& path) {
  const std::string extension = AsciiLowercase(std::filesystem::path(path).extension().string());
  if (extension == ".svg") return DiagramFormat::kSvg;
  if (extension == ".pdf") return DiagramFormat::kPdf;
  if (extension == ".png") return DiagramFormat::kPng;
  return std::nullopt;
}

bool ParseDiagramWidth(const std::string& text, double& millimetres, std::string& error) {
  const std::string lower = AsciiLowercase(text);
  const std::size_t size = lower.size();
  const bool mm = size >= 2 && lower.compare(size - 2, 2, "mm") == 0;
  const bool cm = size >= 2 && lower.compare(size - 2, 2, "cm") == 0;
  const NumberResult number =
      mm || cm ? ParseNumber(std::string_view(text).substr(0, size - 2), "width") : NumberResult{};
  if (!(mm || cm) || !number.ok()) {
    error = "width \"" + Echo(text) + "\": give a length in mm or cm (40mm, 4.5cm)";
    return false;
  }
  millimetres = number.value * (cm ? 10 : 1);
  return true;
}

std::string DiagramWidthError(double millimetres) {
  if (millimetres >= kMinDiagramWidthMm && millimetres <= kMaxDiagramWidthMm) return "";
  return "width " + ReadableNumber(millimetres) + " mm is outside " + Shortest(kMinDiagramWidthMm) +
         " to " + Shortest(kMaxDiagramWidthMm) + " mm";
}

#endif  // KELVOR_PLUGIN_MODULE

#ifndef KELVOR_HAVE_CAIRO

bool DiagramSupported() {
  return false;
}

bool DrawDiagram(const Diagram&, DiagramFormat, const DiagramStyle&, std::ostream&,
                 std::string& error) {
  error = "this build of kelvor-cli has no diagram support: it was built without Cairo";
  return false;
}

#else

namespace {

// Cairo's functions this file calls, handed over by the Cairo plugin (kelvor-cairo.so) when the
// first diagram is drawn. Linking Cairo would load it and the dozen libraries it needs
// (fontconfig, freetype, X11's client libraries...) at every start of kelvor-cli, some
// milliseconds for every command.
// clang-format off
#define KELVOR_CAIRO_FUNCTIONS(X) \
  X(cairo_create) \
  X(cairo_destroy) \
  X(cairo_status) \
  X(cairo_status_to_string) \
  X(cairo_recording_surface_create) \
  X(cairo_recording_surface_ink_extents) \
  X(cairo_pdf_surface_create_for_stream) \
  X(cairo_image_surface_create) \
  X(cairo_surface_write_to_png_stream) \
  X(cairo_surface_finish) \
  X(cairo_surface_destroy) \
  X(cairo_surface_status) \
  X(cairo_set_source_rgb) \
  X(cairo_set_source_surface) \
  X(cairo_paint) \
  X(cairo_scale) \
  X(cairo_set_line_width) \
  X(cairo_set_line_join) \
  X(cairo_move_to) \
  X(cairo_line_to) \
  X(cairo_arc) \
  X(cairo_new_path) \
  X(cairo_close_path) \
  X(cairo_stroke) \
  X(cairo_fill) \
  X(cairo_select_font_face) \
  X(cairo_set_font_size) \
  X(cairo_text_extents) \
  X(cairo_show_text)
// clang-format on

struct CairoApi {
#define KELVOR_CAIRO_POINTER(name) decltype(&::name) name = nullptr;
  KELVOR_CAIRO_FUNCTIONS(KELVOR_CAIRO_POINTER)
#undef KELVOR_CAIRO_POINTER
};

}  // namespace

#ifdef KELVOR_PLUGIN_MODULE
// The Cairo plugin: the table of Cairo's own functions, linked.
KELVOR_PLUGIN_ENTRY(kelvor_cairo_plugin, CairoApi, KELVOR_CAIRO_FUNCTIONS(KELVOR_PLUGIN_ADDRESS),
                    KELVOR_CAIRO_FUNCTIONS(KELVOR_PLUGIN_NAME))
#else

bool DiagramSupported() {
  return true;
}

namespace {

// Loads the Cairo plugin, and Cairo with it, once per process; nullptr with the reason in error
// when it cannot. The library stays loaded.
const CairoApi* LoadCairo(std::string& error) {
  static std::string failure;
  static const std::optional<CairoApi> api = []() -> std::optional<CairoApi> {
    CairoApi cairo;
    if (!LoadPlugin(KELVOR_CAIRO_PLUGIN, "kelvor_cairo_plugin",
                    KELVOR_CAIRO_FUNCTIONS(KELVOR_PLUGIN_NAME), cairo, failure)) {
      failure =
          "this machine cannot draw diagrams: " + failure + " (Debian: apt-get install kelvor-gis)";
      return std::nullopt;
    }
    return cairo;
  }();
  if (!api) error = failure;
  return api ? &*api : nullptr;
}

// Sizes in points (1/72 inch; a PNG pixel at kPngScale 1).
constexpr double kLineLength = 260;
// The arcs of the angles between neighbouring lines and of the angle between the outer two, each
// at its own radius so that no two read as one.
constexpr double kFirstArc = 0.36 * kLineLength;
constexpr double kSecondArc = 0.52 * kLineLength;
constexpr double kOuterArc = 0.72 * kLineLength;
constexpr double kMargin = 18;
constexpr double kPngScale = 2;  // PNG pixels per point
constexpr double kDegree = std::numbers::pi / 180;
constexpr double kPointsPerMm = 72 / 25.4;
constexpr double kMaxPngPixels = 32767;  // the largest side of a Cairo image surface

struct Point {
  double x = 0;
  double y = 0;
};

Point operator+(Point a, Point b) {
  return {a.x + b.x, a.y + b.y};
}
Point operator*(Point a, double f) {
  return {a.x * f, a.y * f};
}

// The unit vector of a direction drawn `degrees` clockwise from straight up (y grows downwards).
Point Direction(double degrees) {
  return {std::sin(degrees * kDegree), -std::cos(degrees * kDegree)};
}

// Text for an SVG document: the characters XML gives a meaning to as references. The diagram's
// texts are checked UTF-8 without control characters before they get here (see the command's
// --grid-name).
std::string XmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// A coordinate for an SVG attribute, points to a thousandth (0.0002 degree at the lines' 260
// points).
std::string Svg(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// The SVG elements of a drawing, in the order drawn, with the state Cairo keeps in its context
// (colour, font) that they need.
struct SvgBody {
  std::string elements;
  std::string colour = "#000000";
  double font_size = 10;
  bool bold = false;
};

// Cairo and what is drawn with it, and with svg set, the same drawing as SVG elements.
struct Painter {
  const CairoApi& c;
  cairo_t* cr;
  SvgBody* svg = nullptr;

  void Font(double size, bool bold) const {
    c.cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                             bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    c.cairo_set_font_size(cr, size);
    if (svg) {
      svg->font_size = size;
      svg->bold = bold;
    }
  }
  void Gray(double level) const {
    c.cairo_set_source_rgb(cr, level, level, level);
    if (svg) {
      char colour[8];
      const int byte = static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 255));
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", byte, byte, byte);
      svg->colour = colour;
    }
  }
  void Segment(Point a, Point b, double width) const {
    c.cairo_set_line_width(cr, width);
    c.cairo_move_to(cr, a.x, a.y);
    c.cairo_line_to(cr, b.x, b.y);
    c.cairo_stroke(cr);
    if (svg)
      svg->elements += "<line x1=\"" + Svg(a.x) + "\" y1=\"" + Svg(a.y) + "\" x2=\"" + Svg(b.x) +
                       "\" y2=\"" + Svg(b.y) + "\" stroke=\"" + svg->colour + "\" stroke-width=\"" +
                       Svg(width) + "\"/>\n";
  }
  // A filled polygon.
  void Polygon(const Point* points, std::size_t count) const {
    c.cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < count; ++i) c.cairo_line_to(cr, points[i].x, points[i].y);
    c.cairo_close_path(cr);
    c.cairo_fill(cr);
    if (svg) {
      svg->elements += "<path d=\"M " + Svg(points[0].x) + " " + Svg(points[0].y);
      for (std::size_t i = 1; i < count; ++i)
        svg->elements += " L " + Svg(points[i].x) + " " + Svg(points[i].y);
      svg->elements += " Z\" fill=\"" + svg->colour + "\"/>\n";
    }
  }
  // An arc of a circle round the origin from `from` clockwise to `to`, degrees clockwise from
  // up, stroked `width` wide.
  void Arc(double radius, double from, double to, double width) const {
    c.cairo_set_line_width(cr, width);
    c.cairo_new_path(cr);
    // Cairo measures angles from +x towards +y, which is clockwise on the page.
    c.cairo_arc(cr, 0, 0, radius, (from - 90) * kDegree, (to - 90) * kDegree);
    c.cairo_stroke(cr);
    if (svg) {
      // SVG's arc runs from its start to its end point; sweep 1 is towards +y from +x, clockwise
      // on the page, and the large-arc flag picks the longer of the two arcs that do.
      const Point start = Direction(from) * radius, end = Direction(to) * radius;
      svg->elements += "<path d=\"M " + Svg(start.x) + " " + Svg(start.y) + " A " + Svg(radius) +
                       " " + Svg(radius) + " 0 " + (to - from > 180 ? "1" : "0") + " 1 " +
                       Svg(end.x) + " " + Svg(end.y) + "\" fill=\"none\" stroke=\"" + svg->colour +
                       "\" stroke-width=\"" + Svg(width) + "\"/>\n";
    }
  }
  // text beside anchor on the side `outward` points to: the middle of the text's box moves from
  // anchor by outward's parts times half the box's width and height, so that (1, 0) puts the box
  // to the right of anchor, (0, -1) above it and (-1, 1) below and to the left.
  void TextBeside(const std::string& text, Point anchor, Point outward) const {
    cairo_text_extents_t extents;
    c.cairo_text_extents(cr, text.c_str(), &extents);
    const Point middle =
        anchor + Point{outward.x * extents.width / 2, outward.y * extents.height / 2};
    const Point origin{middle.x - extents.width / 2 - extents.x_bearing,
                       middle.y - extents.height / 2 - extents.y_bearing};
    c.cairo_move_to(cr, origin.x, origin.y);
    c.cairo_show_text(cr, text.c_str());
    // The same text from the same origin on its baseline, in the same font.
    if (svg)
      svg->elements += "<text x=\"" + Svg(origin.x) + "\" y=\"" + Svg(origin.y) +
                       "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"" +
                       Svg(svg->font_size) + "\"" + (svg->bold ? " font-weight=\"bold\"" : "") +
                       " fill=\"" + svg->colour + "\">" + XmlEscaped(text) + "</text>\n";
  }
};

// A five-pointed star centred on centre, its points `radius` out, one pointing along `degrees`.
void Star(const Painter& p, Point centre, double radius, double degrees) {
  std::array<Point, 10> points;
  for (int i = 0; i < 10; ++i)
    points[i] = centre + Direction(degrees + 36.0 * i) * (i % 2 == 0 ? radius : 0.4 * radius);
  p.Polygon(points.data(), points.size());
}

// The three lines from the origin with their tips: the star, GN, and MN's half arrowhead.
void DrawNorths(const Painter& p, const DrawnNorths& drawn) {
  p.Gray(0);
  const Point origin{0, 0};
  for (const double angle : {drawn.true_north, drawn.grid, drawn.magnetic})
    p.Segment(origin, Direction(angle) * kLineLength, 1.4);
  Star(p, Direction(drawn.true_north) * (kLineLength + 4), 10, drawn.true_north);
  // The half arrowhead: on the line's clockwise side, 24 long and 7 wide.
  const Point tip = Direction(drawn.magnetic) * kLineLength;
  const Point back = Direction(drawn.magnetic) * (kLineLength - 24);
  const Point side = Direction(drawn.magnetic + 90) * 7;
  const Point head[] = {tip, back + side, back};
  p.Polygon(head, 3);
  p.Font(13, true);
  p.TextBeside("GN", Direction(drawn.grid) * (kLineLength + 6), Direction(drawn.grid));
  p.TextBeside("MN", Direction(drawn.magnetic) * (kLineLength + 6), Direction(drawn.magnetic));
}

// An angle of the diagram as drawn: an arc from line `from` clockwise to line `to` (degrees) at
// `radius`, and its label beside `anchor`, on the side `outward` points to.
struct DrawnAngle {
  double from = 0;
  double to = 0;
  double radius = 0;
  const std::string* label = nullptr;
  Point anchor;
  Point outward;
};

// A small arrowhead at the end of an arc of radius that meets the line drawn at `line`, the arc
// coming from the clockwise side (sense 1) or the other (-1).
void ArcHead(const Painter& p, double radius, double line, double sense) {
  const Point tip = Direction(line) * radius;
  const Point back = tip + Direction(line + sense * 90) * 6;
  const Point side = Direction(line) * 2.2;
  const Point head[] = {tip, back + side, back + side * -1};
  p.Polygon(head, 3);
}

void DrawArc(const Painter& p, const DrawnAngle& angle) {
  p.Gray(0.35);
  p.Arc(angle.radius, angle.from, angle.to, 0.8);
  ArcHead(p, angle.radius, angle.from, 1);
  ArcHead(p, angle.radius, angle.to, -1);
  p.Gray(0);
  p.Font(11, false);
  p.TextBeside(*angle.label, angle.anchor + angle.outward * 7, angle.outward);
}

// The angle from line `from` to line `to` labelled beside line `at` (one of them) on the side
// away from the arc: to the left or right of a steep line, level with the arc's end; above or
// below a level one, reaching back towards the origin, where the line does not run.
DrawnAngle Between(double from, double to, double radius, const std::string* label, bool atFrom) {
  const double line = atFrom ? from : to;
  const Point along = Direction(line);
  const Point away = Direction(line + (atFrom ? -90 : 90));
  const Point outward = std::fabs(away.x) >= std::fabs(away.y)
                            ? Point{std::copysign(1.0, away.x), 0}
                            : Point{-std::copysign(1.0, along.x), std::copysign(1.0, away.y)};
  return {from, to, radius, label, along * radius, outward};
}

// The three angles: the two between neighbouring lines (labelled outside the outer lines) and the
// one between the outer two, further out, each labelled beside one of its lines on the side away
// from the others. DrawnDirections lays the lines out clockwise from the widest gap, so sorting
// them by their drawn angles gives that order.
void DrawAngles(const Painter& p, const Diagram& diagram) {
  struct Line {
    double angle;
    int index;  // 0 true, 1 grid, 2 magnetic
  };
  std::array<Line, 3> lines = {
      {{diagram.drawn.true_north, 0}, {diagram.drawn.grid, 1}, {diagram.drawn.magnetic, 2}}};
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.angle < b.angle; });
  const auto label = [&](const Line& a, const Line& b) {
    const int pair = a.index + b.index;  // 1: true-grid, 2: true-magnetic, 3: grid-magnetic
    return pair == 1   ? &diagram.convergence_label
           : pair == 2 ? &diagram.declination_label
                       : &diagram.grid_magnetic_label;
  };
  const double first = lines[0].angle, middle = lines[1].angle, last = lines[2].angle;
  DrawArc(p, Between(first, middle, kFirstArc, label(lines[0], lines[1]), true));
  DrawArc(p, Between(middle, last, kSecondArc, label(lines[1], lines[2]), false));
  const std::string* outer = label(lines[0], lines[2]);
  if (last - first > 180) {
    // The outer lines are closer the other way round, across the open gap: the arc spans it and
    // its label stands beyond the arc's middle.
    const Point outward = Direction((last + first + 360) / 2);
    DrawArc(p, {last, first + 360, kOuterArc, outer, outward * kOuterArc, outward});
    return;
  }
  // Beside the more upright of the outer lines, where the label stands clear of the inner one's
  // along the line (beside a level line the two would overlap).
  const bool atFirst =
      std::fabs(std::sin(first * kDegree)) < std::fabs(std::sin(last * kDegree)) - 1e-9;
  DrawArc(p, Between(first, last, kOuterArc, outer, atFirst));
}

// The notes, one a line, centred under the drawing whose lowest ink is at bottom.
void DrawNotes(const Painter& p, const std::vector<std::string>& notes, double bottom) {
  p.Gray(0);
  p.Font(10, false);
  double y = bottom + 22;
  for (const auto& note : notes) {
    p.TextBeside(note, {0, y}, {0, 1});
    y += 15;
  }
}

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto& out = *static_cast<std::ostream*>(closure);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  return out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The whole diagram on an unbounded recording surface (its size is known only once drawn), and
// with svg set, as SVG elements too.
cairo_surface_t* Record(const CairoApi& c, const Diagram& diagram, SvgBody* svg) {
  cairo_surface_t* recording = c.cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = c.cairo_create(recording);
  const Painter p{c, cr, svg};
  c.cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  DrawNorths(p, diagram.drawn);
  DrawAngles(p, diagram);
  double x = 0, y = 0, width = 0, height = 0;
  c.cairo_recording_surface_ink_extents(recording, &x, &y, &width, &height);
  DrawNotes(p, diagram.notes, y + height);
  c.cairo_destroy(cr);
  return recording;
}

// The page of a recorded drawing: the drawing's ink extents (points) and its own size with the
// margins, and the factor that takes it to the width asked for.
struct Page {
  double x = 0, y = 0;           // the ink's top left corner in the drawing's coordinates
  double width = 0, height = 0;  // the drawing's own size, margins included, points
  double scale = 1;              // style.width_mm over width
};

Page PageOf(const CairoApi& c, cairo_surface_t* recording, const DiagramStyle& style) {
  Page page;
  double width = 0, height = 0;
  c.cairo_recording_surface_ink_extents(recording, &page.x, &page.y, &width, &height);
  page.width = width + 2 * kMargin;
  page.height = height + 2 * kMargin;
  if (style.width_mm > 0) page.scale = style.width_mm * kPointsPerMm / page.width;
  return page;
}

// The SVG document of a drawing: its page's size in points, or in millimetres when a width was
// asked for (the view box keeps the drawing's points, so that lines and text scale together);
// a white background unless transparent. The texts keep their spaces as Cairo draws them (XML
// would collapse a run of them into one). False when out refuses the bytes.
bool WriteSvg(const Page& page, const DiagramStyle& style, const SvgBody& svg, std::ostream& out) {
  const auto size = [&](double points) {
    return style.width_mm > 0 ? Svg(points * page.scale / kPointsPerMm) + "mm" : Svg(points) + "pt";
  };
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" xml:space=\"preserve\" width=\""
      << size(page.width) << "\" height=\"" << size(page.height) << "\" viewBox=\"0 0 "
      << Svg(page.width) << " " << Svg(page.height) << "\">\n";
  if (!style.transparent)
    out << "<rect x=\"0\" y=\"0\" width=\"" << Svg(page.width) << "\" height=\"" << Svg(page.height)
        << "\" fill=\"#ffffff\"/>\n";
  out << "<g transform=\"translate(" << Svg(kMargin - page.x) << " " << Svg(kMargin - page.y)
      << ")\" stroke-linejoin=\"round\">\n"
      << svg.elements << "</g>\n</svg>\n";
  out.flush();
  return static_cast<bool>(out);
}

// The recorded drawing on a page of its size plus the margins, scaled to the width asked for,
// white unless transparent, as PDF or PNG, written to out.
cairo_status_t Render(const CairoApi& c, cairo_surface_t* recording, DiagramFormat format,
                      const DiagramStyle& style, std::ostream& out) {
  const Page sized = PageOf(c, recording, style);
  const double width = sized.width * sized.scale;
  const double height = sized.height * sized.scale;
  const double scale = sized.scale * (format == DiagramFormat::kPng ? kPngScale : 1);
  cairo_surface_t* page =
      format == DiagramFormat::kPdf
          ? c.cairo_pdf_surface_create_for_stream(WriteToStream, &out, width, height)
          : c.cairo_image_surface_create(
                style.transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                static_cast<int>(std::ceil(width * kPngScale)),
                static_cast<int>(std::ceil(height * kPngScale)));
  cairo_t* cr = c.cairo_create(page);
  c.cairo_scale(cr, scale, scale);
  if (!style.transparent) {
    c.cairo_set_source_rgb(cr, 1, 1, 1);
    c.cairo_paint(cr);
  }
  c.cairo_set_source_surface(cr, recording, kMargin - sized.x, kMargin - sized.y);
  c.cairo_paint(cr);
  cairo_status_t status = c.cairo_status(cr);
  c.cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && format == DiagramFormat::kPng)
    status = c.cairo_surface_write_to_png_stream(page, WriteToStream, &out);
  c.cairo_surface_finish(page);
  if (status == CAIRO_STATUS_SUCCESS) status = c.cairo_surface_status(page);
  c.cairo_surface_destroy(page);
  return status;
}

}  // namespace

bool DrawDiagram(const Diagram& diagram, DiagramFormat format, const DiagramStyle& style,
                 std::ostream& out, std::string& error) {
  const CairoApi* cairo = LoadCairo(error);
  if (cairo == nullptr) return false;
  SvgBody svg;
  cairo_surface_t* recording =
      Record(*cairo, diagram, format == DiagramFormat::kSvg ? &svg : nullptr);
  cairo_status_t status = cairo->cairo_surface_status(recording);
  if (status == CAIRO_STATUS_SUCCESS && format == DiagramFormat::kPng) {
    // Cairo's image surfaces end at 32767 pixels a side; a long grid name can widen the drawing
    // beyond that.
    const Page page = PageOf(*cairo, recording, style);
    const double widest = std::max(page.width, page.height) * page.scale * kPngScale;
    if (!(widest <= kMaxPngPixels)) {
      cairo->cairo_surface_destroy(recording);
      error = "the PNG would be " + Shortest(std::ceil(widest)) + " pixels across, more than the " +
              Shortest(kMaxPngPixels) + " Cairo draws: give it a smaller --width or a shorter " +
              "grid name, or write SVG or PDF";
      return false;
    }
  }
  if (status == CAIRO_STATUS_SUCCESS) {
    if (format != DiagramFormat::kSvg)
      status = Render(*cairo, recording, format, style, out);
    else if (!WriteSvg(PageOf(*cairo, recording, style), style, svg, out))
      status = CAIRO_STATUS_WRITE_ERROR;
  }
  cairo->cairo_surface_destroy(recording);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  error = std::string("Cairo could not draw the diagram: ") + cairo->cairo_status_to_string(status);
  return false;
}

#endif  // KELVOR_PLUGIN_MODULE

#endif  // KELVOR_HAVE_CAIRO

}  // namespace kelvor::cli
