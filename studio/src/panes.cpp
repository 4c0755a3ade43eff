/*
 * Draws the map, the yearly chart, the declination diagram and the old-bearing converter from the
 * query the studio's bar hands over. Update on each pane stores or uses the query and leads to the
 * drawing: the map recomputes its grid when the year or model changes, the chart waits until it is
 * visible, and the diagram and the bearing are redone at once. The map, chart and bearing panes
 * ask the shared catalogue for field values, while the diagram uses a result already computed.
 * Library errors thrown while computing become text in the pane or leave out an optional part.
 */
#include "panes.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPushButton>
#include <QScatterSeries>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTextStream>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

#include "kelvor/bearing.h"
#include "kelvor/error.h"
#include "readings.h"
#include "text/parse.h"

namespace kelvor::studio {
namespace {

using geomag::Error;
using geomag::Quantity;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Identifies a model choice so that MapView can tell whether its grid is out of date. The kind
// goes in front so that the same text under two kinds gives two different keys.
std::string ChoiceKey(const geomag::ModelChoice& c) {
  return std::to_string(int(c.kind)) + ":" + c.name_or_path;
}

// The last year the automatic choice has a model for.
double LastModelYear(const geomag::Catalogue& catalogue) {
  // Starts at 1900, so a catalogue with no automatic model yields 1900 rather than an undefined
  // year.
  double last = 1900;
  for (const auto& m : catalogue.Models())
    if (m.automatic) last = std::max(last, m.valid_until_year);
  return last;
}

}  // namespace

const std::vector<Polyline>& Coastlines() {
  // A function-local static runs this lambda on the first call, and later calls get the same list.
  // If the resource cannot be opened, the empty list is kept in the same way and the map has no
  // coastlines.
  static const std::vector<Polyline> lines = [] {
    std::vector<Polyline> out;
    QFile file(":/studio/coastline-110m.txt");
    if (!file.open(QIODevice::ReadOnly)) return out;
    QTextStream in(&file);
    while (!in.atEnd()) {
      const QString line = in.readLine();
      if (line.startsWith('#')) continue;
      const QStringList cells = line.split(' ', Qt::SkipEmptyParts);
      Polyline poly;
      // Cells are read in pairs, longitude then latitude, and a last cell without a partner is
      // dropped: "10 50 11 51 12" gives (10, 50) and (11, 51).
      for (int i = 0; i + 1 < cells.size(); i += 2)
        poly.emplace_back(cells[i].toDouble(), cells[i + 1].toDouble());
      // A single point draws no line, so shorter polylines are left out.
      if (poly.size() >= 2) out.push_back(std::move(poly));
    }
    return out;
  }();
  return lines;
}

// ---- Map ----

MapView::MapView(std::shared_ptr<const geomag::Catalogue> catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(std::move(catalogue)) {
  setObjectName("map");
  setAccessibleName(tr("Map of isogonic lines; click to choose a place"));
  setMinimumSize(360, 180);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
}

// The grid depends on the year and the model but not on the place, so a click on the map that
// changes just the place costs a repaint and no new grid. The initial m_gridYear of -1 makes the
// first real query compute one. The year and key are stored after a failure too, so the same query
// is not tried again and its message stays on show.
void MapView::Update(const Query& query) {
  const std::string choice = ChoiceKey(query.choice);
  if (query.decimal_year != m_gridYear || choice != m_gridChoice) {
    ComputeGrid(query);
    m_gridYear = query.decimal_year;
    m_gridChoice = choice;
  }
  m_query = query;
  update();
}

// Fills one node every kStepDeg degrees, row by row from the south pole and from longitude -180
// eastwards. With a step of 2 that is 181 columns by 91 rows, and node (r, c) sits at r * columns
// + c. Both -180 and 180 have a column, so the grid reaches the two edges of the map. paintEvent
// relies on this layout.
void MapView::ComputeGrid(const Query& query) {
  const std::size_t columns = std::size_t(360 / kStepDeg) + 1,
                    rows = std::size_t(180 / kStepDeg) + 1;
  std::vector<double> lat(columns * rows), lon(columns * rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) {
      lat[r * columns + c] = -90 + double(r) * kStepDeg;
      lon[r * columns + c] = -180 + double(c) * kStepDeg;
    }
  // Both vectors get their full size before outputs refers to them, and must not be resized until
  // the computation is over. NaN marks a node without a value.
  m_declination.assign(lat.size(), NAN);
  m_horizontal.assign(lat.size(), NAN);
  const double height = 0, year = query.decimal_year;
  const geomag::ColumnOutput outputs[] = {{Quantity::kDeclination, m_declination},
                                          {Quantity::kHorizontalIntensity, m_horizontal}};
  // The old message and lines go first, so a failure below shows its text without contours from an
  // earlier query.
  m_error.clear();
  m_lines.clear();
  try {
    geomag::ColumnOptions options;
    options.threads = 0;
    options.on_error = geomag::ColumnOptions::OnError::kMask;
    geomag::ComputeColumns(
        m_catalogue, query.choice,
        {lat, lon, {&height, 1}, {&year, 1}, geomag::HeightReference::kEllipsoid}, outputs,
        options);
    std::vector<double> levels;
    // Thirty-five levels from -170 to 170. 180 is left out because declination wraps there, with
    // 180 and -180 being the same direction.
    for (int d = -170; d <= 170; d += 10) levels.push_back(d);
    m_lines = geomag::TraceContours(m_declination, columns, rows, levels, {.max_span = 180});
  } catch (const Error& e) {
    m_error = Q(e.what());
  }
}

// Takes the largest 2:1 rectangle that fits inside an 8-pixel margin and centres it. A widget of
// 376 by 216 leaves an area of 360 by 200; the width is min(360, 400) = 360, so the map is 360 by
// 180 with its corner at (8, 18).
QRectF MapView::MapRect() const {
  const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
  const double w = std::min(area.width(), area.height() * 2);
  return {area.center().x() - w / 2, area.center().y() - w / 4, w, w / 2};
}

QPointF MapView::ToWidget(double latitude_deg, double longitude_deg) const {
  const QRectF m = MapRect();
  // Longitudes counted from 0 to 360 are folded into the map's range: 200 becomes -160, which lies
  // 20/360 of the width from the left edge.
  double lon = longitude_deg > 180 ? longitude_deg - 360 : longitude_deg;
  return {m.left() + (lon + 180) / 360 * m.width(),
          m.top() + (90 - latitude_deg) / 180 * m.height()};
}

// Inverse of ToWidget for longitudes within -180 to 180. The result is not limited to the map, so
// a point outside it gives coordinates out of range; mousePressEvent checks and clamps for that
// reason.
QPointF MapView::ToPlace(QPointF p) const {
  const QRectF m = MapRect();
  return {(p.x() - m.left()) / m.width() * 360 - 180, 90 - (p.y() - m.top()) / m.height() * 180};
}

// Paints from back to front: background, zones, coastlines, isogonic lines, frame, place, error
// and key. Moving a step changes what covers what; the place marker, for example, has to come
// after the lines to stay visible.
void MapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const bool dark = pal.color(QPalette::Window).lightness() < 128;
  const QRectF m = MapRect();
  p.fillRect(m, dark ? QColor(20, 32, 48) : QColor(232, 241, 250));
  const std::size_t columns = std::size_t(360 / kStepDeg) + 1,
                    rows = std::size_t(180 / kStepDeg) + 1;
  // Caution and blackout zones: a cell shaded by the weakest H at its corners.
  if (m_horizontal.size() == columns * rows) {
    // There is one cell fewer than nodes in each direction, so the width is divided by 180 and the
    // height by 90 for a 2-degree grid.
    const double cw = m.width() / (columns - 1), ch = m.height() / (rows - 1);
    for (std::size_t r = 0; r + 1 < rows; ++r)
      for (std::size_t c = 0; c + 1 < columns; ++c) {
        const double h = std::min({m_horizontal[r * columns + c], m_horizontal[r * columns + c + 1],
                                   m_horizontal[(r + 1) * columns + c],
                                   m_horizontal[(r + 1) * columns + c + 1]});
        // Written as a negation so that a NaN minimum is skipped as well; h >= 6000 would let it
        // through to be painted. A minimum of 5000 gives orange and 1500 gives red.
        if (!(h < 6000)) continue;
        const QColor zone = h < 2000 ? QColor(211, 47, 47, 150) : QColor(255, 160, 0, 110);
        // Row 0 is the southernmost, so the top of a cell is measured up from the bottom edge. The
        // extra half pixel makes neighbours overlap and hides antialiased seams.
        p.fillRect(QRectF(m.left() + c * cw, m.bottom() - (r + 1) * ch, cw + 0.5, ch + 0.5), zone);
      }
  }
  // Coastlines.
  p.setPen(QPen(dark ? QColor(170, 180, 190) : QColor(90, 90, 90), 1));
  for (const Polyline& line : Coastlines()) {
    QPainterPath path;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const QPointF w = ToWidget(line[i].y(), line[i].x());
      // A step of more than 180 degrees in longitude means the line crosses the date line: from
      // 179 to -179 the difference is 358. Starting a new subpath there avoids a stroke across the
      // whole map.
      if (i == 0 || std::abs(line[i].x() - line[i - 1].x()) > 180)
        path.moveTo(w);
      else
        path.lineTo(w);
    }
    p.drawPath(path);
  }
  // Isogonic lines: east red, west blue, the agonic line green and heavier.
  const auto toWidget = [&](const geomag::ContourPoint& g) {
    return QPointF(m.left() + g.x / (columns - 1) * m.width(),
                   m.bottom() - g.y / (rows - 1) * m.height());
  };
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  p.setFont(small);
  for (const geomag::ContourLine& line : m_lines) {
    const QColor colour = line.level == 0  ? QColor(46, 160, 67)
                          : line.level > 0 ? QColor(214, 69, 65)
                                           : QColor(52, 120, 246);
    p.setPen(QPen(colour, line.level == 0 ? 2.2 : 1.1));
    QPainterPath path;
    path.moveTo(toWidget(line.points[0]));
    for (std::size_t i = 1; i < line.points.size(); ++i) path.lineTo(toWidget(line.points[i]));
    p.drawPath(path);
    // Short lines stay without a number, and so do levels that are not multiples of 20: -20, 0 and
    // 40 are labelled while 10 and 30 are just drawn.
    if (line.points.size() > 20 && int(line.level) % 20 == 0) {
      // Labelled where the line is nearest the equator, away from the crowd at the poles.
      const auto nearest = std::min_element(
          line.points.begin(), line.points.end(), [&](const auto& a, const auto& b) {
            // Points near the map's left and right edges come last: a label there is cut off.
            const auto cost = [&](const geomag::ContourPoint& c) {
              // The outer 4% at each side counts as edge, which is x below 7.24 or above 173.76
              // for 181 columns. The penalty of 1000 outweighs the greatest possible distance of
              // 45 rows from the equator, so an edge point wins only when the line has no other.
              const bool edge = c.x < columns * 0.04 || c.x > columns * 0.96;
              return std::abs(c.y - (rows - 1) / 2.0) + (edge ? 1000.0 : 0.0);
            };
            return cost(a) < cost(b);
          });
      const QPointF at = toWidget(*nearest);
      p.drawText(at + QPointF(2, -2), QString::number(line.level) + QStringLiteral("°"));
    }
  }
  p.setPen(QPen(pal.color(QPalette::WindowText), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(m);
  if (m_query) {
    const QPointF at = ToWidget(m_query->place.latitude_deg, m_query->place.longitude_deg);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 235, 59));
    p.drawEllipse(at, 6, 6);
  }
  if (!m_error.isEmpty()) {
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(m, Qt::AlignCenter | Qt::TextWordWrap, m_error);
  }
  // The key.
  const QRectF key(m.left() + 1, m.bottom() - 22, m.width() - 2, 21);
  p.fillRect(key, dark ? QColor(20, 32, 48, 210) : QColor(255, 255, 255, 210));
  p.setPen(pal.color(QPalette::WindowText));
  p.drawText(key.adjusted(5, 2, -5, 0), Qt::AlignLeft,
             tr("Isogonic lines every 10° (east red, west blue, agonic green); orange: caution "
                "zone, red: blackout zone"));
}

void MapView::mousePressEvent(QMouseEvent* event) {
  // Clicks in the margin around the map are ignored instead of being moved to its nearest edge.
  if (!MapRect().contains(event->position())) return;
  const QPointF place = ToPlace(event->position());
  // ToPlace returns longitude in x and latitude in y, hence the swapped order. The clamp removes
  // rounding errors at the rim, so receivers get a latitude and longitude in range.
  emit placeClicked(std::clamp(place.y(), -90.0, 90.0), std::clamp(place.x(), -180.0, 180.0));
}

// ---- Over the years ----

SeriesPane::SeriesPane(std::shared_ptr<const geomag::Catalogue> catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(std::move(catalogue)) {
  setObjectName("series");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_element = new QComboBox(this);
  m_element->setObjectName("seriesElement");
  m_element->setAccessibleName(tr("Element to plot"));
  // QT_TR_NOOP just marks the names for the translation tools; tr() in the loop below does the
  // lookup. The quantity is stored as the item's data, and Redraw reads it from there, so the
  // choice does not depend on the translated label.
  const std::pair<const char*, Quantity> elements[] = {
      {QT_TR_NOOP("Declination"), Quantity::kDeclination},
      {QT_TR_NOOP("Inclination"), Quantity::kInclination},
      {QT_TR_NOOP("Total intensity"), Quantity::kTotalIntensity},
      {QT_TR_NOOP("Horizontal intensity"), Quantity::kHorizontalIntensity},
      {QT_TR_NOOP("North"), Quantity::kNorth},
      {QT_TR_NOOP("East"), Quantity::kEast},
      {QT_TR_NOOP("Down"), Quantity::kDown}};
  for (const auto& [label, q] : elements) m_element->addItem(tr(label), int(q));
  auto* caption = new QLabel(tr("&Element"), this);
  caption->setBuddy(m_element);
  row->addWidget(caption);
  row->addWidget(m_element);
  row->addStretch(1);
  layout->addLayout(row);
  m_view = new QChartView(new QChart, this);
  m_view->setRenderHint(QPainter::Antialiasing);
  m_view->setAccessibleName(tr("Chart of the element over the years"));
  layout->addWidget(m_view, 1);
  m_error = new QLabel(this);
  m_error->setStyleSheet("color: #c62828;");
  m_error->hide();
  layout->addWidget(m_error);
  connect(m_element, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
}

// Sampling the whole period is put off while the pane is hidden. m_dirty remembers that the chart
// is stale, and showEvent redraws it once the pane appears, however many queries came in between.
void SeriesPane::Update(const Query& query) {
  m_query = query;
  m_dirty = true;
  if (isVisible()) Redraw();
}

void SeriesPane::showEvent(QShowEvent* event) {
  if (m_dirty) Redraw();
  QWidget::showEvent(event);
}

// Builds a complete new chart from the stored query and swaps it in at the end. Runs after a new
// query, on being shown when stale, and when another element is picked; without a query it does
// nothing.
void SeriesPane::Redraw() {
  if (!m_query) return;
  m_dirty = false;
  const Query& q = *m_query;
  const auto quantity = Quantity(m_element->currentData().toInt());
  const auto& d = geomag::Describe(quantity);
  // The sigma of the element: the quantity after its rate in the table's order.
  const Quantity sigma_q = Quantity(int(Quantity::kDeclinationUncertainty) + int(quantity));
  double from = 1900, to = LastModelYear(*m_catalogue);
  // A named model or a user's file is plotted over its own validity, starting no earlier than
  // 1900. If the lookup throws, the full range stays in place and the computation below reports
  // any error of its own.
  if (q.choice.kind == geomag::ModelChoice::Kind::kNamed || q.user_file) {
    try {
      const auto m = m_catalogue->ModelOn(q.choice, q.decimal_year);
      from = std::max(1900.0, m.valid_from_year);
      to = m.valid_until_year;
    } catch (const Error&) {
    }
  }
  const double step = 0.1;
  // One sample every tenth of a year with both ends included: 2020 to 2025 gives floor(50) + 1 =
  // 51 samples.
  const std::size_t n = std::size_t(std::floor((to - from) / step)) + 1;
  m_years.resize(n);
  // The last sample is held just below the end, here 2024.999999 rather than 2025, so that it
  // stays inside the final model's period.
  for (std::size_t i = 0; i < n; ++i) m_years[i] = std::min(from + double(i) * step, to - 1e-6);
  // Values and sigmas start as NaN and model indices as -1, so samples that receive nothing are
  // skipped as points and grouped as having no shipped model. The vectors must keep their size
  // while outputs and options refer to them.
  m_values.assign(n, NAN);
  std::vector<double> sigmas(n, NAN);
  std::vector<std::int16_t> models(n, -1);
  const double lat = q.place.latitude_deg, lon = q.place.longitude_deg, h = q.place.height_m;
  const geomag::ColumnOutput outputs[] = {{quantity, m_values}, {sigma_q, sigmas}};
  m_error->hide();
  try {
    geomag::ColumnOptions options;
    options.on_error = geomag::ColumnOptions::OnError::kMask;
    options.model_index = models;
    geomag::ComputeColumns(m_catalogue, q.choice,
                           {{&lat, 1}, {&lon, 1}, {&h, 1}, m_years, q.place.height_reference},
                           outputs, options);
  } catch (const Error& e) {
    m_error->setText(Q(e.what()));
    m_error->show();
  }
  auto* chart = new QChart;
  // The theme first: it sets every series' colours as they are added.
  if (palette().color(QPalette::Window).lightness() < 128) chart->setTheme(QChart::ChartThemeDark);
  bool bandInLegend = false;
  chart->setTitle(tr("%1 at the place, %2 to %3")
                      .arg(m_element->currentText())
                      .arg(int(from))
                      .arg(int(std::ceil(to))));
  const auto shipped = m_catalogue->Models();
  auto* xAxis = new QValueAxis;
  xAxis->setRange(from, to);
  xAxis->setLabelFormat("%d");
  xAxis->setTickType(QValueAxis::TicksDynamic);
  xAxis->setTickAnchor(1900);
  // Ticks are counted from the anchor at 1900, so they fall on round years: every 20 for a span
  // above 40 years, otherwise every 5.
  xAxis->setTickInterval(to - from > 40 ? 20 : 5);
  xAxis->setTitleText(tr("Year"));
  auto* yAxis = new QValueAxis;
  yAxis->setTitleText(Q(std::string(d.unit)));
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  // Starting with low above high marks the state of having no values; the y range is set further
  // down only if a value has turned the two round.
  double low = INFINITY, high = -INFINITY;
  // One series per run of points of one model: each change of model shows in the legend and as a
  // break in colour.
  std::size_t start = 0;
  while (start < n) {
    // Finds the end of the run, one past its last sample. Model indices 3, 3, 5, -1 give the runs
    // [0, 2), [2, 3) and [3, 4). The first comparison is of start with itself, so end moves on by
    // at least one and the outer loop finishes.
    std::size_t end = start;
    while (end < n && models[end] == models[start]) ++end;
    auto* line = new QLineSeries;
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    for (std::size_t i = start; i < end; ++i) {
      if (std::isnan(m_values[i])) continue;
      line->append(m_years[i], m_values[i]);
      low = std::min(low, m_values[i]);
      high = std::max(high, m_values[i]);
      // The band has points just where a sigma exists, and its edges widen low and high so that
      // the y axis has room for it.
      if (!std::isnan(sigmas[i])) {
        upper->append(m_years[i], m_values[i] + sigmas[i]);
        lower->append(m_years[i], m_values[i] - sigmas[i]);
        low = std::min(low, m_values[i] - sigmas[i]);
        high = std::max(high, m_values[i] + sigmas[i]);
      }
    }
    // A run shares one index, so its first sample names it. A negative index has no shipped name
    // and falls back to the coefficient file or to no model.
    const std::int16_t index = models[start];
    line->setName(index >= 0 && std::size_t(index) < shipped.size() ? Q(shipped[index].name)
                  : q.user_file                                     ? tr("coefficient file")
                                                                    : tr("no model"));
    // An area needs at least two points on each edge. Otherwise the two edge series are not used
    // by any chart and are freed here.
    if (upper->count() > 1) {
      auto* band = new QAreaSeries(upper, lower);
      band->setName(tr("± one sigma"));
      chart->addSeries(band);
      // Set after addSeries, because adding the series applies the theme's colours and would
      // overwrite these.
      band->setColor(QColor(100, 150, 240, 70));
      band->setBorderColor(Qt::transparent);
      // One legend entry for the bands of every model.
      if (bandInLegend)
        for (QLegendMarker* marker : chart->legend()->markers(band)) marker->setVisible(false);
      bandInLegend = true;
      // A series can be attached to an axis only when both belong to the chart, so attachAxis
      // comes after addSeries and addAxis.
      band->attachAxis(xAxis);
      band->attachAxis(yAxis);
    } else {
      delete upper;
      delete lower;
    }
    chart->addSeries(line);
    line->attachAxis(xAxis);
    line->attachAxis(yAxis);
    start = end;
  }
  // The bar's date.
  try {
    geomag::Calculator calculator(m_catalogue, q.choice);
    // Computed on its own because the chosen date need not coincide with a sample. If it cannot be
    // computed, the chart simply has no mark.
    const double now = calculator.Compute(q.place, q.decimal_year).Value(quantity);
    auto* mark = new QScatterSeries;
    mark->setName(tr("the date chosen"));
    mark->setMarkerSize(10);
    mark->append(q.decimal_year, now);
    chart->addSeries(mark);
    mark->attachAxis(xAxis);
    mark->attachAxis(yAxis);
  } catch (const Error&) {
  }
  if (low <= high) {
    // Five percent of the spread is added at both ends: 10 to 14 becomes 9.8 to 14.2. The minimum
    // of 0.001 keeps the axis from having zero height when all values are equal.
    const double pad = std::max((high - low) * 0.05, 1e-3);
    yAxis->setRange(low - pad, high + pad);
  }
  chart->legend()->setAlignment(Qt::AlignBottom);
  // setChart takes over the new chart and hands the old one back to the caller, so it has to be
  // fetched before the swap and deleted after it.
  QChart* old = m_view->chart();
  m_view->setChart(chart);
  delete old;
}

// ---- Diagram ----

DiagramPane::DiagramPane(QWidget* parent) : QWidget(parent) {
  setObjectName("diagram");
  auto* layout = new QVBoxLayout(this);
  m_view = new QSvgWidget(this);
  m_view->setAccessibleName(tr("Declination diagram"));
  m_view->setMinimumSize(240, 300);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_view, 0);
  row->addStretch(1);
  layout->addLayout(row, 1);
  auto* button = new QPushButton(tr("E&xport as SVG, PDF or PNG…"), this);
  button->setObjectName("exportDiagram");
  connect(button, &QPushButton::clicked, this, &DiagramPane::ExportDialog);
  layout->addWidget(button, 0, Qt::AlignCenter);
}

// Composes the SVG text on a canvas of 300 by 420, shows it and keeps its bytes for Export. Lines
// whose figure is NaN, such as the annual change, are left out.
void DiagramPane::Update(const Query& query, const geomag::FieldResult& r) {
  // Drawn to scale when the angles are wide enough to tell apart; narrower ones are opened to
  // 4° and the diagram says it is not to scale, as map margins do.
  const double d = r.values.declination_deg;
  // Convergence is used for a UTM grid alone. For other kinds NaN stands for no grid north, which
  // drops both the GN line and the grid variation text.
  const double gv_north =
      r.grid.kind == geomag::GridNorth::Kind::kUtm ? r.grid.convergence_deg : NAN;
  // Opens narrow angles and keeps their side: 1.5 becomes 4, -0.5 becomes -4, and 12 stays 12.
  auto drawn = [](double a) { return std::abs(a) < 4 ? (a < 0 ? -4.0 : 4.0) : a; };
  // One opened angle is enough for the note: a declination of 6 with a convergence of 1.2 is
  // marked as not to scale. A convergence of exactly 0 is not opened, so it does not count.
  const bool to_scale =
      std::abs(d) >= 4 && (std::isnan(gv_north) || std::abs(gv_north) >= 4 || gv_north == 0);
  const double cx = 150, base = 330, length = 250;
  // End point of a line from (150, 330), with the angle measured clockwise from the vertical.
  // SVG's y axis points down, so the cosine is subtracted: angle 0 gives (150, 80), the end of the
  // true north line.
  auto tip = [&](double angle) {
    const double rad = angle * M_PI / 180;
    return QPointF(cx + length * std::sin(rad), base - length * std::cos(rad));
  };
  QString svg;
  // QTextStream formats numbers in the C locale by default, so coordinates get a decimal point as
  // SVG requires, whatever language the program runs in.
  QTextStream s(&svg);
  s.setRealNumberPrecision(6);
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"420\" viewBox=\"0 0 "
       "300 420\" font-family=\"sans-serif\">\n"
       "<rect width=\"300\" height=\"420\" fill=\"white\"/>\n";
  // True north: a line with a star.
  s << "<line x1=\"150\" y1=\"330\" x2=\"150\" y2=\"80\" stroke=\"black\" stroke-width=\"2\"/>\n"
       "<polygon points=\"150,62 154,74 166,74 156,81 160,93 150,86 140,93 144,81 134,74 146,74\" "
       "fill=\"black\"/>\n<text x=\"150\" y=\"55\" text-anchor=\"middle\" font-size=\"12\">"
    << tr("True north") << "</text>\n";
  const QPointF mn = tip(drawn(d));
  s << "<line x1=\"150\" y1=\"330\" x2=\"" << mn.x() << "\" y2=\"" << mn.y()
    << "\" stroke=\"black\" stroke-width=\"2\"/>\n<polygon points=\"" << mn.x() - 4 << ","
    << mn.y() + 12 << " " << mn.x() << "," << mn.y() << " " << mn.x() + 4 << "," << mn.y() + 12
    << "\" fill=\"black\"/>\n<text x=\"" << mn.x() + (d < 0 ? -6 : 6) << "\" y=\"" << mn.y() + 24
    << "\" text-anchor=\"" << (d < 0 ? "end" : "start") << "\" font-size=\"12\">MN</text>\n";
  if (!std::isnan(gv_north)) {
    const QPointF gn = tip(gv_north == 0 ? 0 : drawn(gv_north) * 0.8);
    s << "<line x1=\"150\" y1=\"330\" x2=\"" << gn.x() << "\" y2=\"" << gn.y() + 30
      << "\" stroke=\"black\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n<text x=\""
      << gn.x() + (gv_north < 0 ? -6 : 6) << "\" y=\"" << gn.y() + 44 << "\" text-anchor=\""
      << (gv_north < 0 ? "end" : "start") << "\" font-size=\"12\">GN</text>\n";
  }
  // The month is padded to two digits, so March 2025 reads 2025-03.
  const QString date = QString::number(query.date.year) + "-" +
                       QString::number(query.date.month).rightJustified(2, '0');
  s << "<text x=\"150\" y=\"356\" text-anchor=\"middle\" font-size=\"13\">"
    << tr("Declination %1 (%2)").arg(Sided(DeclinationDegreesMinutes(d)), date) << "</text>\n";
  if (!std::isnan(r.values.declination_rate_deg_per_yr))
    s << "<text x=\"150\" y=\"374\" text-anchor=\"middle\" font-size=\"11\">"
      << tr("Annual change %1")
             .arg(Sided(DeclinationDegreesMinutes(r.values.declination_rate_deg_per_yr)))
      << "</text>\n";
  if (!std::isnan(gv_north))
    s << "<text x=\"150\" y=\"390\" text-anchor=\"middle\" font-size=\"11\">"
      << tr("Grid variation %1, UTM %2%3")
             .arg(Sided(DeclinationDegreesMinutes(r.values.grid_variation_deg)))
             .arg(r.grid.utm_zone)
             .arg(QChar(r.grid.hemisphere))
      << "</text>\n";
  // The model name is escaped because a character such as & or < in it would make the SVG
  // malformed.
  s << "<text x=\"150\" y=\"408\" text-anchor=\"middle\" font-size=\"10\" fill=\"#444\">"
    << Q(r.model.name).toHtmlEscaped() << (to_scale ? "" : " · ")
    << (to_scale ? QString() : tr("not to scale")) << "</text>\n</svg>\n";
  s.flush();
  // The same bytes feed the view and Export, so a saved file matches the diagram on show.
  m_svg = svg.toUtf8();
  m_view->load(m_svg);
}

bool DiagramPane::Export(const QString& path, QString& error) const {
  // Lower-cased so that .SVG or .Png is accepted as well.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (m_svg.isEmpty()) {
    error = tr("There is no diagram yet.");
    return false;
  }
  if (suffix == "svg") {
    QFile file(path);
    // File writes are buffered, so a full disk may show only at flush(); checking the open, the
    // byte count and the flush together catches each of these failures.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(m_svg) != m_svg.size() || !file.flush()) {
      error = tr("Cannot write %1: %2").arg(path, file.errorString());
      return false;
    }
    return true;
  }
  QSvgRenderer renderer(m_svg);
  if (suffix == "png") {
    // Three times the drawing's 300 by 420, so the proportions are kept.
    QImage image(900, 1260, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    if (!image.save(path, "PNG")) {
      error = tr("Cannot write %1").arg(path);
      return false;
    }
    return true;
  }
  if (suffix == "pdf") {
    QPdfWriter pdf(path);
    // 100 by 140 mm has the same 5:7 ratio as the drawing, and with the margins at zero the
    // diagram fills the page undistorted.
    pdf.setPageSize(QPageSize(QSizeF(100, 140), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&pdf)) {
      error = tr("Cannot write %1").arg(path);
      return false;
    }
    renderer.render(&p);
    // Ending the painter completes the PDF document.
    p.end();
    return true;
  }
  error = tr("Choose a file ending in .svg, .pdf or .png, not %1").arg(path);
  return false;
}

void DiagramPane::ExportDialog() {
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Export the diagram"), "declination.svg",
                                   tr("SVG (*.svg);;PDF (*.pdf);;PNG (*.png)"));
  // An empty path means the dialog was cancelled, which is not an error.
  if (path.isEmpty()) return;
  QString error;
  if (!Export(path, error)) QMessageBox::warning(this, tr("Export the diagram"), error);
}

// ---- Old bearing ----

BearingPane::BearingPane(std::shared_ptr<const geomag::Catalogue> catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(std::move(catalogue)) {
  setObjectName("bearing");
  auto* form = new QFormLayout(this);
  m_bearing = new QLineEdit(QStringLiteral("45"), this);
  m_bearing->setObjectName("oldBearing");
  m_bearing->setAccessibleName(tr("Magnetic bearing taken, degrees"));
  m_takenOn = new QDateEdit(QDate(1950, 6, 1), this);
  m_takenOn->setObjectName("takenOn");
  m_takenOn->setDisplayFormat("yyyy-MM-dd");
  m_takenOn->setCalendarPopup(true);
  // The last day allowed is the one before 1 January of the final model year: an end of 2030 gives
  // 2029-12-31.
  m_takenOn->setDateRange(QDate(1900, 1, 1),
                          QDate(int(LastModelYear(*m_catalogue)), 1, 1).addDays(-1));
  m_takenOn->setAccessibleName(tr("Date the bearing was taken"));
  m_true = new QLabel(this);
  m_true->setObjectName("trueBearing");
  m_now = new QLabel(this);
  m_now->setObjectName("magneticNow");
  QFont big = m_true->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  m_true->setFont(big);
  m_now->setFont(big);
  m_detail = new QLabel(this);
  m_detail->setWordWrap(true);
  m_error = new QLabel(this);
  m_error->setObjectName("oldBearingError");
  m_error->setStyleSheet("color: #c62828;");
  m_error->hide();
  form->addRow(tr("Magnetic &bearing (°)"), m_bearing);
  form->addRow(QString(), m_error);
  form->addRow(tr("&Taken on"), m_takenOn);
  form->addRow(tr("True bearing"), m_true);
  form->addRow(tr("Magnetic bearing on the date above"), m_now);
  form->addRow(QString(), m_detail);
  // Connected after the fields have their starting values, so filling them triggers no
  // computation. From here on each edit recomputes, provided a query has arrived.
  connect(m_bearing, &QLineEdit::textChanged, this, [this] { Recompute(); });
  connect(m_takenOn, &QDateEdit::dateChanged, this, [this] { Recompute(); });
}

void BearingPane::Update(const Query& query) {
  m_query = query;
  Recompute();
}

// Computes the field at the same place for both dates and carries the bearing from one to the
// other. Runs on a new query and on each edit of the two fields.
void BearingPane::Recompute() {
  if (!m_query) return;
  const text::NumberResult b = text::ParseNumber(m_bearing->text().toStdString(), "bearing");
  // Earlier results stay readable but are greyed out, so they are not mistaken for the answer to
  // the rejected input. The success path below undoes each of these changes.
  auto fail = [&](const QString& why) {
    m_error->setText(why);
    m_error->show();
    m_bearing->setStyleSheet("border: 2px solid #c62828;");
    m_true->setEnabled(false);
    m_now->setEnabled(false);
  };
  if (!b.ok()) return fail(Q(b.error));
  try {
    const QDate t = m_takenOn->date();
    const double then_year = geomag::DecimalYearOf({t.year(), t.month(), t.day()});
    // One calculator with one model choice serves both dates, but the results may come from
    // different models; the detail line therefore names the model for each.
    geomag::Calculator calculator(m_catalogue, m_query->choice);
    const auto then = calculator.Compute(m_query->place, then_year);
    const auto now = calculator.Compute(m_query->place, m_query->decimal_year);
    auto dated = [](const geomag::FieldResult& r) {
      geomag::DatedDeclination d{r.decimal_year, r.values.declination_deg, std::nullopt,
                                 r.model.key};
      // A missing or NaN uncertainty becomes an empty optional, so NaN is not passed on as if it
      // were a figure.
      if (r.uncertainty && !std::isnan(r.uncertainty->declination_deg))
        d.declination_uncertainty_deg = r.uncertainty->declination_deg;
      return d;
    };
    // Length in years of the validity of the model used for the bar's date, passed on to
    // CarryBearing.
    const double span = now.model.valid_until_year - now.model.valid_from_year;
    const geomag::CarriedBearing c = geomag::CarryBearing(b.value, dated(then), dated(now), span);
    // Without an uncertainty this gives an empty string, so the bearing appears alone and not with
    // a ± 0.
    auto sigma = [](const std::optional<double>& s) {
      return s ? QStringLiteral(" ± ") + Q(Fixed(*s, 2)) + QStringLiteral("°") : QString();
    };
    m_true->setText(Q(Fixed(c.true_bearing_deg, 2)) + QStringLiteral("°") +
                    sigma(c.true_bearing_uncertainty_deg));
    m_now->setText(Q(Fixed(c.magnetic_bearing_deg, 2)) + QStringLiteral("°") +
                   sigma(c.magnetic_bearing_uncertainty_deg));
    m_detail->setText(
        tr("Declination %1 then (%2), %3 now (%4)%5")
            .arg(Sided(DeclinationWords(then.values.declination_deg)), Q(then.model.name),
                 Sided(DeclinationWords(now.values.declination_deg)), Q(now.model.name),
                 c.basis == geomag::CarriedBearing::Basis::kNone ? tr("; no uncertainty claimed")
                                                                 : QString()));
    m_error->hide();
    m_bearing->setStyleSheet({});
    m_true->setEnabled(true);
    m_now->setEnabled(true);
  } catch (const Error& e) {
    fail(Q(e.what()));
  }
}

}  // namespace kelvor::studio
