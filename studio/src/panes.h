// The panes under kelvor-studio's bar: the map of isogonic lines, the element over the years,
// the declination diagram and the old-bearing converter. Each is given the bar's query and the
// answer and computes what it shows with libkelvor.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "kelvor/contours.h"
#include "studio_window.h"

class QChartView;
class QSvgWidget;
class QDoubleSpinBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QDateEdit;

namespace kelvor::studio {

// Coastlines as polylines of (longitude, latitude) in degrees.
using Polyline = std::vector<QPointF>;
// The coastlines kelvor-studio draws (Natural Earth 1:110m land, built into the program); read
// once.
const std::vector<Polyline>& Coastlines();

// A world map, equirectangular, of the declination's isogonic lines every 10° (the agonic line,
// 0°, heavier), the zones where a compass is sluggish (H < 6000 nT) or useless (H < 2000 nT),
// the coastlines and the place. A click chooses a new place.
class MapView : public QWidget {
  Q_OBJECT

 public:
  MapView(std::shared_ptr<const geomag::Catalogue> catalogue, QWidget* parent = nullptr);

  void Update(const Query& query);
  // The map's rectangle in the widget (2:1, centred) and the conversions through it.
  QRectF MapRect() const;
  QPointF ToWidget(double latitude_deg, double longitude_deg) const;
  QPointF ToPlace(QPointF widget_point) const;  // x: longitude, y: latitude

  // The isogonic lines on show (grid coordinates of a node every kStepDeg degrees).
  const std::vector<geomag::ContourLine>& Lines() const { return m_lines; }
  static constexpr double kStepDeg = 2;

 signals:
  void placeClicked(double latitude_deg, double longitude_deg);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QSize sizeHint() const override { return {720, 360}; }

 private:
  void ComputeGrid(const Query& query);

  std::shared_ptr<const geomag::Catalogue> m_catalogue;
  std::optional<Query> m_query;
  double m_gridYear = -1;
  std::string m_gridChoice;
  std::vector<double> m_declination, m_horizontal;
  std::vector<geomag::ContourLine> m_lines;
  QString m_error;
};

// The chosen element at the place from 1900 (or the named model's start) to the last model's
// end, one series per model so that each change of model shows, the uncertainty band where the
// model has one, and the date of the bar marked.
class SeriesPane : public QWidget {
  Q_OBJECT

 public:
  SeriesPane(std::shared_ptr<const geomag::Catalogue> catalogue, QWidget* parent = nullptr);
  void Update(const Query& query);
  QChartView* View() const { return m_view; }
  void Redraw();
  // The years and values plotted (for the tests).
  const std::vector<double>& Years() const { return m_years; }
  const std::vector<double>& Values() const { return m_values; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::shared_ptr<const geomag::Catalogue> m_catalogue;
  std::optional<Query> m_query;
  bool m_dirty = false;
  QComboBox* m_element = nullptr;
  QChartView* m_view = nullptr;
  QLabel* m_error = nullptr;
  std::vector<double> m_years, m_values;
};

// The declination diagram of the place for a map's margin (true, magnetic and grid north with
// their angles, the date and the yearly change), shown and exported as SVG, PDF or PNG.
class DiagramPane : public QWidget {
  Q_OBJECT

 public:
  explicit DiagramPane(QWidget* parent = nullptr);
  void Update(const Query& query, const geomag::FieldResult& result);
  const QByteArray& Svg() const { return m_svg; }
  // Writes the diagram to path as its suffix says (.svg, .pdf, .png); the reason in error when
  // it cannot.
  bool Export(const QString& path, QString& error) const;

 private:
  void ExportDialog();
  QSvgWidget* m_view = nullptr;
  QByteArray m_svg;
};

// A magnetic bearing taken on an earlier date at the place, carried to true north and to the
// bar's date.
class BearingPane : public QWidget {
  Q_OBJECT

 public:
  BearingPane(std::shared_ptr<const geomag::Catalogue> catalogue, QWidget* parent = nullptr);
  void Update(const Query& query);
  QLineEdit* BearingField() const { return m_bearing; }
  QDateEdit* TakenOnField() const { return m_takenOn; }
  QLabel* TrueBearing() const { return m_true; }
  QLabel* MagneticNow() const { return m_now; }

 private:
  void Recompute();

  std::shared_ptr<const geomag::Catalogue> m_catalogue;
  std::optional<Query> m_query;
  QLineEdit* m_bearing = nullptr;
  QDateEdit* m_takenOn = nullptr;
  QLabel* m_true = nullptr;
  QLabel* m_now = nullptr;
  QLabel* m_detail = nullptr;
  QLabel* m_error = nullptr;
};

}  // namespace kelvor::studio
