/*
 * Turns a place, height, date and model choice from a form into the geomagnetic field there, shown
 * as a large declination, a table of elements and four panes. Edits lead to Recompute, which
 * checks the fields, marks the bad ones and ends either in ShowResult with a fresh answer or in
 * ShowStale, which greys the last good one. m_result and m_query keep that last good answer and
 * its query, m_current tells whether it still matches the fields, and AnswerAs and Copy read them.
 * A coefficient file in m_modelFile takes precedence over the model list. The bar, the answer and
 * the panes must exist before settings are restored and the first answer is computed, because
 * those steps write to them.
 */
#include "studio_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleHints>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "format/field_result.h"
#include "format/field_rows.h"
#include "geomag/point.h"
#include "kelvor/error.h"
#include "kelvor/version.h"
#include "panes.h"
#include "readings.h"
#include "text/parse.h"

namespace kelvor::studio {
namespace {

using geomag::Error;
using geomag::ErrorKind;
using geomag::FieldResult;

// Decodes as UTF-8, so the "°", "′" and "—" in strings from readings.cpp survive.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

geomag::CalendarDate DateOf(const QDate& d) {
  return {d.year(), d.month(), d.day()};
}

// The elements of the table: the quantity, its uncertainty and its yearly change.
struct ElementRow {
  const char* label;  // translated in the table
  // Keys passed to FieldResult::Value; sigma may be kNone, which must be tested before the lookup.
  geomag::Quantity value, sigma, rate;
  // True gives degrees to two decimals, false gives nT to one (see WithUnit).
  bool angle;
};
// A marker only: ShowResult compares sigma with it and shows "—" instead of looking it up. No row
// could show a real uncertainty under this key.
constexpr geomag::Quantity kNone = geomag::Quantity::kGeoidHeight;  // no uncertainty column
// The order here is the order of the table: BuildAnswer makes one labelled row per entry and
// ShowResult fills row i from kRows[i]. The translation context must stay that of StudioWindow,
// because the labels are looked up with its tr().
const ElementRow kRows[] = {
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "Declination (D)"),
     geomag::Quantity::kDeclination, geomag::Quantity::kDeclinationUncertainty,
     geomag::Quantity::kDeclinationRate, true},
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "Inclination (I)"),
     geomag::Quantity::kInclination, geomag::Quantity::kInclinationUncertainty,
     geomag::Quantity::kInclinationRate, true},
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "Total intensity (F)"),
     geomag::Quantity::kTotalIntensity, geomag::Quantity::kTotalIntensityUncertainty,
     geomag::Quantity::kTotalIntensityRate, false},
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "Horizontal intensity (H)"),
     geomag::Quantity::kHorizontalIntensity, geomag::Quantity::kHorizontalIntensityUncertainty,
     geomag::Quantity::kHorizontalIntensityRate, false},
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "North (X)"), geomag::Quantity::kNorth,
     geomag::Quantity::kNorthUncertainty, geomag::Quantity::kNorthRate, false},
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "East (Y)"), geomag::Quantity::kEast,
     geomag::Quantity::kEastUncertainty, geomag::Quantity::kEastRate, false},
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "Down (Z)"), geomag::Quantity::kDown,
     geomag::Quantity::kDownUncertainty, geomag::Quantity::kDownRate, false},
    {QT_TRANSLATE_NOOP("kelvor::studio::StudioWindow", "Grid variation (GV)"),
     geomag::Quantity::kGridVariation, kNone, geomag::Quantity::kGridVariationRate, true},
};

// NaN gives a bare dash with neither unit nor "/yr". Otherwise -7.513 as an angle gives "-7.51°",
// and 28000 as an intensity rate would give "28000.0 nT/yr".
QString WithUnit(double value, bool angle, bool rate) {
  if (std::isnan(value)) return QStringLiteral("—");
  const QString unit = angle ? QStringLiteral("°") : QStringLiteral(" nT");
  return Q(Fixed(value, angle ? 2 : 1)) + unit + (rate ? QStringLiteral("/yr") : QString());
}

}  // namespace

// The parameter is moved from in the initialiser, so the body must use m_catalogue. The map,
// series and bearing panes are handed the same catalogue; the diagram gets none, as it is fed the
// computed result.
StudioWindow::StudioWindow(std::shared_ptr<const geomag::Catalogue> catalogue, QWidget* parent)
    : QMainWindow(parent), m_catalogue(std::move(catalogue)) {
  setObjectName("studioWindow");
  setWindowTitle(tr("Kelvor Studio"));
  setWindowIcon(QIcon(":/studio/kelvor-studio.svg"));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* bar = new QGroupBox(tr("Place and date"), central);
  BuildBar(bar);
  layout->addWidget(bar);

  m_splitter = new QSplitter(Qt::Horizontal, central);
  m_splitter->setObjectName("splitter");
  m_answer = new QWidget(m_splitter);
  BuildAnswer(m_answer);
  m_tabs = new QTabWidget(m_splitter);
  m_tabs->setObjectName("panes");
  m_tabs->setAccessibleName(tr("Panes"));
  m_map = new MapView(m_catalogue, m_tabs);
  m_series = new SeriesPane(m_catalogue, m_tabs);
  m_diagram = new DiagramPane(m_tabs);
  m_bearing = new BearingPane(m_catalogue, m_tabs);
  // The order of the tabs is saved: "window/tab" stores an index, so a tab inserted before others
  // makes an old setting open a different pane.
  m_tabs->addTab(m_map, tr("&Map"));
  m_tabs->addTab(m_series, tr("Over the &years"));
  m_tabs->addTab(m_diagram, tr("Dia&gram"));
  m_tabs->addTab(m_bearing, tr("Old &bearing"));
  m_splitter->addWidget(m_answer);
  m_splitter->addWidget(m_tabs);
  // Index 1 is the tabs, so they take the extra width when the window grows and the answer keeps
  // its own.
  m_splitter->setStretchFactor(1, 1);
  layout->addWidget(m_splitter, 1);
  setCentralWidget(central);
  // A click on the map comes back to it: SetPlace fills the fields, Recompute answers, and
  // ShowResult calls m_map->Update with the new query.
  connect(m_map, &MapView::placeClicked, this, &StudioWindow::SetPlace);

  BuildMenus();
  RestoreSettings();
  // The one computation at start-up: those that restoring the fields would set off are held back
  // by m_restoring.
  Recompute();
}

StudioWindow::~StudioWindow() = default;

// Lays out the inputs as columns of caption, widget and error label, then connects them. The
// connections come after the fields are filled, so building the bar triggers no Recompute while
// the answer pane does not exist yet.
void StudioWindow::BuildBar(QWidget* bar) {
  auto* grid = new QGridLayout(bar);
  // Builds one column and hands the error label back through the reference, so the member pointer
  // is set here for MarkField to use later. The name "latitude" yields the object name
  // "latitudeError".
  auto field = [&](int column, const QString& label, QWidget* widget, QLabel*& error,
                   const QString& accessible, const QString& name) {
    auto* caption = new QLabel(label, bar);
    caption->setBuddy(widget);
    widget->setAccessibleName(accessible);
    error = new QLabel(bar);
    error->setObjectName(name + "Error");
    error->setWordWrap(true);
    error->setStyleSheet("color: #c62828;");
    error->setAccessibleName(accessible + " " + tr("problem"));
    grid->addWidget(caption, 0, column);
    grid->addWidget(widget, 1, column);
    grid->addWidget(error, 2, column);
  };
  m_latitude = new QLineEdit(bar);
  m_latitude->setObjectName("latitude");
  m_latitude->setPlaceholderText(QStringLiteral("39°54′N"));
  m_latitude->setToolTip(
      tr("Decimal degrees (39.9), degrees, minutes and seconds with N or S (39°54'N, 39 54 N); "
         "a pasted place with both (39°54′N 116°18′E) fills both fields"));
  m_longitude = new QLineEdit(bar);
  m_longitude->setObjectName("longitude");
  m_longitude->setPlaceholderText(QStringLiteral("116°18′E"));
  m_longitude->setToolTip(tr("Decimal degrees east positive (116.3, -73.9) or with E or W"));
  m_height = new QLineEdit(QStringLiteral("0"), bar);
  m_height->setObjectName("height");
  m_heightRef = new QComboBox(bar);
  m_heightRef->setObjectName("heightReference");
  // Recompute tests the data string "ellipsoid", not the translated label, while the settings
  // store the index; both the strings and the order of these two items matter.
  m_heightRef->addItem(tr("above sea level"), "msl");
  m_heightRef->addItem(tr("above the ellipsoid"), "ellipsoid");
  m_heightRef->setAccessibleName(tr("Height reference"));
  m_date = new QDateEdit(QDate::currentDate(), bar);
  m_date->setObjectName("date");
  m_date->setCalendarPopup(true);
  m_date->setDisplayFormat("yyyy-MM-dd");
  // The calendar ends the day before the latest automatic model runs out: a valid_until_year of
  // 2030 gives 2029-12-31. Models without the automatic flag do not extend it. A date inside the
  // range can still be refused by the chosen model, which Recompute checks.
  double last = 1900;
  for (const auto& m : m_catalogue->Models())
    if (m.automatic) last = std::max(last, m.valid_until_year);
  m_date->setDateRange(QDate(1900, 1, 1), QDate(int(last), 1, 1).addDays(-1));
  m_model = new QComboBox(bar);
  m_model->setObjectName("model");
  FillModels();

  field(0, tr("&Latitude"), m_latitude, m_latitudeError, tr("Latitude"), "latitude");
  field(1, tr("L&ongitude"), m_longitude, m_longitudeError, tr("Longitude"), "longitude");
  auto* height = new QWidget(bar);
  auto* heightLayout = new QHBoxLayout(height);
  heightLayout->setContentsMargins(0, 0, 0, 0);
  heightLayout->addWidget(m_height);
  heightLayout->addWidget(new QLabel(tr("m"), height));
  heightLayout->addWidget(m_heightRef);
  m_height->setAccessibleName(tr("Height in metres"));
  field(2, tr("&Height"), height, m_heightError, tr("Height"), "height");
  // The height column holds a container, which takes no keyboard focus, so its caption is pointed
  // at the edit inside to make the mnemonic work. This relies on field() having put the caption at
  // row 0, column 2.
  qobject_cast<QLabel*>(grid->itemAtPosition(0, 2)->widget())->setBuddy(m_height);
  field(3, tr("&Date"), m_date, m_dateError, tr("Date"), "date");
  field(4, tr("Mod&el"), m_model, m_modelError, tr("Model"), "model");
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 2);

  // Live: every edit recomputes.
  for (QLineEdit* edit : {m_latitude, m_longitude, m_height})
    connect(edit, &QLineEdit::textChanged, this, [this] { Recompute(); });
  connect(m_heightRef, &QComboBox::currentIndexChanged, this, [this] { Recompute(); });
  connect(m_date, &QDateEdit::dateChanged, this, [this] { Recompute(); });
  // The activated signal comes from the user's choice only, not from setCurrentIndex, and also
  // when the current entry is picked again. So the code can move the selection freely, and picking
  // the file entry twice asks for a file twice.
  connect(m_model, &QComboBox::activated, this, [this](int index) {
    if (m_model->itemData(index).toString() == "file:") {
      ChooseModelFile();
      return;
    }
    // Reached only for a listed model, so m_previousModelIndex never points at the file entry and
    // is a selection to return to when a file dialog is cancelled.
    m_previousModelIndex = index;
    // Must be cleared before Recompute, which would otherwise go on using the file whatever the
    // list shows.
    m_modelFile.clear();
    Recompute();
  });
  // A place given whole in the latitude splits into both fields: at once when pasted (the text
  // grew by more than one character), when the field is left or Enter pressed when typed (not
  // at each key: "-12.5, 3" would split before the 300 is typed).
  const auto split = [this] {
    if (auto pair = SplitPastedPlace(m_latitude->text().toStdString())) {
      {
        // With signals on, the first setText would recompute at the new latitude with the old
        // longitude. Both fields change silently and one Recompute follows.
        const QSignalBlocker a(m_latitude), b(m_longitude);
        m_latitude->setText(Q(pair->latitude));
        m_longitude->setText(Q(pair->longitude));
      }
      Recompute();
    }
  };
  connect(m_latitude, &QLineEdit::textEdited, this, [this, split](const QString& text) {
    // From an empty field, one typed character gives 1 > 1, no split; a pasted "39.9, 116.3" gives
    // 11 > 1 and splits.
    if (text.size() > m_latitudeLength + 1) split();
    // Read again from the field, not from the argument, because split may have shortened it:
    // "39.9, 116.3" leaves "39.9", so 4 is kept and not 11.
    m_latitudeLength = int(m_latitude->text().size());
  });
  // Does nothing for an ordinary latitude: SplitPastedPlace returns nullopt when the whole text
  // reads as one coordinate.
  connect(m_latitude, &QLineEdit::editingFinished, this, split);
  setTabOrder(m_latitude, m_longitude);
  setTabOrder(m_longitude, m_height);
  setTabOrder(m_height, m_heightRef);
  setTabOrder(m_heightRef, m_date);
  setTabOrder(m_date, m_model);
}

// Each entry carries a key as its data: Recompute parses it into a model choice and the settings
// save it. The labels are for display only.
void StudioWindow::FillModels() {
  m_model->clear();
  m_model->addItem(tr("Automatic by date"), "auto");
  m_model->addItem(tr("Automatic, high resolution"), "auto-hr");
  for (const auto& m : m_catalogue->Models())
    m_model->addItem(Q(m.name) + QStringLiteral(" (") + QString::number(m.valid_from_year) +
                         QStringLiteral("–") + QString::number(m.valid_until_year) +
                         QStringLiteral(")"),
                     Q(m.key));
  // Must stay last: UseModelFile finds this entry as count() - 1.
  m_model->addItem(tr("Coefficient file…"), "file:");
}

// Creates the answer widgets empty or with a dash; ShowResult fills them. The stale and zone
// labels start hidden and appear only when there is something to say.
void StudioWindow::BuildAnswer(QWidget* pane) {
  auto* layout = new QVBoxLayout(pane);
  m_declination = new QLabel(QStringLiteral("—"), pane);
  m_declination->setObjectName("declination");
  m_declination->setAccessibleName(tr("Declination"));
  QFont big = m_declination->font();
  big.setPointSizeF(big.pointSizeF() * 2.6);
  big.setBold(true);
  m_declination->setFont(big);
  m_declination->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_declinationDm = new QLabel(pane);
  m_declinationDm->setObjectName("declinationDm");
  m_declinationDetail = new QLabel(pane);
  m_declinationDetail->setObjectName("declinationDetail");
  m_declinationDetail->setWordWrap(true);
  m_stale = new QLabel(pane);
  m_stale->setObjectName("stale");
  m_stale->setWordWrap(true);
  m_stale->setStyleSheet("color: #c62828;");
  m_stale->hide();
  m_zone = new QLabel(pane);
  m_zone->setObjectName("zone");
  m_zone->setWordWrap(true);
  m_zone->hide();
  // The three columns are fixed by ShowResult, which writes value, uncertainty and yearly change
  // in this order.
  m_elements = new QTableWidget(std::size(kRows), 3, pane);
  m_elements->setObjectName("elements");
  m_elements->setAccessibleName(tr("Every element"));
  m_elements->setHorizontalHeaderLabels({tr("Value"), tr("Uncertainty"), tr("Yearly change")});
  QStringList labels;
  // Looks up at run time the strings marked with QT_TRANSLATE_NOOP in kRows.
  for (const ElementRow& row : kRows) labels << tr(row.label);
  m_elements->setVerticalHeaderLabels(labels);
  m_elements->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_elements->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  m_elements->horizontalHeader()->setStretchLastSection(true);
  pane->setMinimumWidth(420);
  m_grid = new QLabel(pane);
  m_grid->setObjectName("grid");
  m_grid->setWordWrap(true);
  m_modelInfo = new QLabel(pane);
  m_modelInfo->setObjectName("modelInfo");
  m_modelInfo->setWordWrap(true);

  auto* copies = new QHBoxLayout;
  const std::pair<QString, QString> buttons[] = {
      {tr("Copy as &text"), "text"}, {tr("Copy as &CSV"), "csv"}, {tr("Copy as &JSON"), "json"}};
  for (const auto& [label, format] : buttons) {
    auto* button = new QPushButton(label, pane);
    button->setObjectName("copy-" + format);
    // The format is held by value, since the array of buttons is gone by the time one is clicked.
    connect(button, &QPushButton::clicked, this, [this, format = format] { Copy(format); });
    copies->addWidget(button);
  }
  layout->addWidget(m_declination);
  layout->addWidget(m_declinationDm);
  layout->addWidget(m_declinationDetail);
  layout->addWidget(m_stale);
  layout->addWidget(m_zone);
  layout->addWidget(m_elements, 1);
  layout->addWidget(m_grid);
  layout->addWidget(m_modelInfo);
  layout->addLayout(copies);
}

void StudioWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* load =
      file->addAction(tr("Use a &coefficient file…"), this, &StudioWindow::ChooseModelFile);
  load->setShortcut(QKeySequence::Open);
  file->addSeparator();
  // Goes through close(), so closeEvent saves the settings on this way out too.
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  edit->addAction(tr("Copy answer as &text"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), this,
                  [this] { Copy("text"); });
  edit->addAction(tr("Copy answer as &CSV"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this,
                  [this] { Copy("csv"); });
  edit->addAction(tr("Copy answer as &JSON"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), this,
                  [this] { Copy("json"); });
  edit->addAction(tr("Go to the &place"), QKeySequence(Qt::CTRL | Qt::Key_L), this, [this] {
    m_latitude->setFocus();
    m_latitude->selectAll();
  });

  QMenu* language = menuBar()->addMenu(tr("&Language"));
  auto* group = new QActionGroup(language);
  const QString current = QSettings().value("language").toString();
  for (const auto& [name, code] : {std::pair{QStringLiteral("English"), QStringLiteral("en")},
                                   std::pair{QStringLiteral("中文"), QStringLiteral("zh_CN")}}) {
    QAction* action = language->addAction(name);
    action->setCheckable(true);
    action->setObjectName("language-" + code);
    // With no saved language the default locale decides by its first two letters: "zh_TW" begins
    // with "zh" and ticks 中文, although the code is zh_CN.
    action->setChecked(current == code ||
                       (current.isEmpty() && QLocale().name().startsWith(code.left(2))));
    group->addAction(action);
    // The window only announces the choice; it neither stores it nor retranslates itself here.
    connect(action, &QAction::triggered, this, [this, code = code] { emit languageChosen(code); });
  }
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About Kelvor Studio"), this, &StudioWindow::About);
}

// Sets or clears a mark: an empty text removes the border and hides the label, so callers pass {}
// for a field that is in order.
void StudioWindow::MarkField(QWidget* field, QLabel* reason, const QString& text) {
  field->setStyleSheet(text.isEmpty() ? QString() : QStringLiteral("border: 2px solid #c62828;"));
  // A reason quotes what was typed: a page pasted is cut to a line's worth.
  constexpr int kLongest = 200;
  reason->setText(text.size() > kLongest ? text.left(kLongest) + QStringLiteral("…") : text);
  reason->setVisible(!text.isEmpty());
}

// Checks every input before deciding, so all bad fields are marked at once and not just the first.
// The result is either a call to ShowResult or a call to ShowStale with a reason.
void StudioWindow::Recompute() {
  // RestoreSettings sets the fields one by one, and each change would arrive here with a
  // half-restored place.
  if (m_restoring) return;
  using text::Axis;
  Query q;
  bool ok = true;
  // Tries three things in turn: blank text, text that does not parse, and a value outside the
  // axis's range. Only a value that passes is written to out; any problem makes ok false for the
  // whole query.
  auto coordinate = [&](QLineEdit* edit, QLabel* reason, Axis axis, double& out) {
    const std::string t = edit->text().trimmed().toStdString();
    QString problem;
    if (t.empty()) {
      problem = axis == Axis::kLatitude ? tr("Type a latitude") : tr("Type a longitude");
    } else {
      const text::NumberResult r = text::ParseCoordinate(t, axis);
      if (!r.ok())
        problem = Q(r.error);
      else if (const std::string range = text::RangeError(r.value, axis); !range.empty())
        problem = Q(range);
      else
        out = r.value;
    }
    MarkField(edit, reason, problem);
    ok = ok && problem.isEmpty();
  };
  coordinate(m_latitude, m_latitudeError, Axis::kLatitude, q.place.latitude_deg);
  coordinate(m_longitude, m_longitudeError, Axis::kLongitude, q.place.longitude_deg);
  {
    const text::NumberResult h = text::ParseNumber(m_height->text().toStdString(), "height");
    QString problem = Q(h.error);
    if (h.ok()) {
      // An empty string means the height is in range. A height out of range is still stored in q,
      // but ok turns false and q is then not computed.
      problem = Q(geomag::HeightRangeError(h.value));
      q.place.height_m = h.value;
    }
    MarkField(m_height, m_heightError, problem);
    ok = ok && problem.isEmpty();
  }
  q.place.height_reference = m_heightRef->currentData().toString() == "ellipsoid"
                                 ? geomag::HeightReference::kEllipsoid
                                 : geomag::HeightReference::kMeanSeaLevel;
  q.date = DateOf(m_date->date());
  q.decimal_year = geomag::DecimalYearOf(q.date);
  const QString key = m_model->currentData().toString();
  // A loaded file wins over the list. Without one, the list's key is parsed; the file entry's
  // "file:" names no file by itself and counts as "auto", which can happen while the file dialog
  // is still open.
  if (!m_modelFile.isEmpty()) {
    q.choice = geomag::ModelChoice::File(m_modelFile.toStdString());
    q.user_file = true;
  } else {
    q.choice = geomag::ModelChoice::Parse(key == "file:" ? "auto" : key.toStdString());
  }
  // The date against the model: refused only when the choice has no model for it.
  QString dateProblem;
  // Asked even when a coordinate is already bad, so that the date and model marks are right as
  // well. The returned model is not needed, only whether there is one.
  try {
    m_catalogue->ModelOn(q.choice, q.decimal_year);
  } catch (const Error& e) {
    // Only an out-of-range error is put down to the date. Any other means that the model itself
    // cannot be used: its own message marks the model field and stands over the greyed answer.
    if (e.kind() == ErrorKind::kOutOfRange)
      dateProblem = Q(e.what());
    else {
      MarkField(m_model, m_modelError, Q(e.what()));
      ShowStale(Q(e.what()));
      return;
    }
  }
  MarkField(m_model, m_modelError, {});
  MarkField(m_date, m_dateError, dateProblem);
  ok = ok && dateProblem.isEmpty();
  if (!ok) {
    // A general sentence is enough here, because each marked field shows its own reason beneath
    // it.
    ShowStale(tr("Not the answer for what is typed: correct the marked field."));
    return;
  }
  // Computing can still fail after every check has passed; the error's text then becomes the stale
  // reason and no field is marked.
  try {
    geomag::Calculator calculator(m_catalogue, q.choice);
    ShowResult(calculator.Compute(q.place, q.decimal_year), q);
  } catch (const Error& e) {
    ShowStale(Q(e.what()));
  }
}

// Leaves m_result and m_query alone, so Copy can still give the last good answer, with m_current
// false to make it say so. The panes are not updated and keep showing the last good query.
void StudioWindow::ShowStale(const QString& reason) {
  m_current = false;
  m_stale->setText(reason);
  m_stale->show();
  // The last good answer stays, greyed: never a number shown as current that is not.
  for (QWidget* w : {static_cast<QWidget*>(m_declination), static_cast<QWidget*>(m_declinationDm),
                     static_cast<QWidget*>(m_declinationDetail), static_cast<QWidget*>(m_elements),
                     static_cast<QWidget*>(m_grid), static_cast<QWidget*>(m_modelInfo),
                     static_cast<QWidget*>(m_zone)})
    w->setEnabled(false);
  emit answerChanged();
}

// Stores the answer first and emits answerChanged last, so that a slot calling AnswerAs gets the
// new result and finds the window already filled.
void StudioWindow::ShowResult(const FieldResult& r, const Query& q) {
  m_result = r;
  m_query = q;
  m_current = true;
  m_stale->hide();
  // Undoes the greying of ShowStale for everything inside the answer pane.
  for (QWidget* w : m_answer->findChildren<QWidget*>()) w->setEnabled(true);
  const geomag::FieldValues& v = r.values;
  m_declination->setText(Sided(DeclinationWords(v.declination_deg)));
  m_declinationDm->setText(Sided(DeclinationDegreesMinutes(v.declination_deg)));
  QStringList detail;
  if (r.uncertainty && !std::isnan(r.uncertainty->declination_deg))
    detail << tr("± %1° (one sigma)").arg(Q(Fixed(r.uncertainty->declination_deg, 2)));
  else
    detail << tr("no uncertainty claimed");
  // The rate borrows the declination's wording, with the side standing for the sign: -0.1 reads
  // "changing 0.10° W per year".
  if (!std::isnan(v.declination_rate_deg_per_yr))
    detail
        << tr("changing %1 per year").arg(Sided(DeclinationWords(v.declination_rate_deg_per_yr)));
  m_declinationDetail->setText(detail.join(QStringLiteral(" · ")));

  // Caution and blackout zones, and every other warning, as such.
  QStringList warnings;
  // Amber unless a blackout is among the warnings. The caution branch does not set the colour, so
  // the red stays whatever the order of the warnings.
  QString colour = "#8a6d00";
  for (const geomag::Warning& w : r.warnings) {
    if (w.code == geomag::Warning::Code::kCompassUnreliable) {
      warnings << tr("Blackout zone: a compass is useless here (H %1 nT).")
                      .arg(Q(Fixed(v.horizontal_intensity_nT, 0)));
      colour = "#c62828";
    } else if (w.code == geomag::Warning::Code::kCompassCaution) {
      warnings << tr("Caution zone: a compass is sluggish here (H %1 nT).")
                      .arg(Q(Fixed(v.horizontal_intensity_nT, 0)));
    } else {
      // Other warnings are shown in the text they carry, without tr().
      warnings << Q(w.text);
    }
  }
  m_zone->setText(warnings.join('\n'));
  m_zone->setStyleSheet(QStringLiteral("color: white; background: %1; padding: 4px;").arg(colour));
  m_zone->setVisible(!warnings.isEmpty());

  for (int i = 0; i < int(std::size(kRows)); ++i) {
    const ElementRow& row = kRows[i];
    // kNone becomes NaN here, so a row without an uncertainty and a result without one both end as
    // a plain "—", with no "± " before it.
    const double sigma = row.sigma == kNone ? NAN : r.Value(row.sigma);
    const QString cells[] = {WithUnit(r.Value(row.value), row.angle, false),
                             std::isnan(sigma)
                                 ? QStringLiteral("—")
                                 : QStringLiteral("± ") + WithUnit(sigma, row.angle, false),
                             WithUnit(r.Value(row.rate), row.angle, true)};
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership and deletes the item that was in the cell, so new items at each
      // recompute do not pile up.
      m_elements->setItem(i, c, item);
    }
  }
  // The kind of grid decides the sentence: zone, hemisphere and convergence are read only for UTM,
  // and otherwise the variation is given against the polar grid.
  if (r.grid.kind == geomag::GridNorth::Kind::kUtm)
    m_grid->setText(tr("Grid variation %1 from grid north of UTM zone %2%3 (convergence %4°)")
                        .arg(Sided(DeclinationWords(v.grid_variation_deg)))
                        .arg(r.grid.utm_zone)
                        .arg(QChar(r.grid.hemisphere))
                        .arg(Q(Fixed(r.grid.convergence_deg, 3))));
  else
    m_grid->setText(tr("Grid variation %1 from the polar grid's north (Greenwich meridian)")
                        .arg(Sided(DeclinationWords(v.grid_variation_deg))));
  m_modelInfo->setText(tr("%1, epoch %2, valid %3 to %4; date %5 (%6)")
                           .arg(Q(r.model.name))
                           .arg(r.model.epoch_year)
                           .arg(r.model.valid_from_year)
                           .arg(r.model.valid_until_year)
                           .arg(m_date->date().toString("yyyy-MM-dd"))
                           .arg(Q(Fixed(r.decimal_year, 4))));
  // All four panes get the same query, so they agree with the answer beside them; only the diagram
  // also needs the computed values.
  m_map->Update(q);
  m_series->Update(q);
  m_diagram->Update(q, r);
  m_bearing->Update(q);
  emit answerChanged();
}

// Formats the stored answer, not the fields, so the text matches the last good result even while a
// field is wrong. Returns an empty string before the first one. "text" and "csv" are recognised
// and any other format gives JSON; only CSV gets a header line first.
QString StudioWindow::AnswerAs(const QString& format) const {
  if (!m_result || !m_query) return {};
  const format::FieldRecord record =
      format::FieldRecordOf(m_query->place, *m_result, m_query->date, m_query->user_file);
  if (format == "text") return Q(format::FieldText(record));
  std::string out;
  const bool csv = format == "csv";
  if (csv) out = format::FieldCsvHeader();
  format::FieldRowFormatter(csv ? format::Format::kCsv : format::Format::kJson).Append(out, record);
  return Q(out);
}

// Does nothing until there has been a good answer, which leaves the clipboard as it was. The
// status message stays for four seconds and tells a current answer from a stale one.
void StudioWindow::Copy(const QString& format) {
  if (!m_result) return;
  QApplication::clipboard()->setText(AnswerAs(format));
  statusBar()->showMessage(
      m_current ? tr("Copied.") : tr("Copied the last good answer, not what is typed now."), 4000);
}

// Takes up a coefficient file after trying it on the date shown. An Error from the trial returns
// false, with the path and the cause under the model field.
bool StudioWindow::UseModelFile(const QString& path) {
  try {
    // Read and checked now: a file that fails its check never replaces the shipped models.
    const geomag::ModelChoice choice = geomag::ModelChoice::File(path.toStdString());
    const double year = geomag::DecimalYearOf(DateOf(m_date->date()));
    geomag::Calculator(m_catalogue, choice).ModelOn(year);
  } catch (const Error& e) {
    m_model->setCurrentIndex(m_previousModelIndex);
    // Both values go into one arg() call, so a "%2" inside the path is not taken for a
    // placeholder, as it would be with chained calls.
    MarkField(m_model, m_modelError, tr("Refused %1: %2").arg(path, Q(e.what())));
    return false;
  }
  // Set before Recompute, which reads it to choose the file over the list.
  m_modelFile = path;
  // Moving to the file entry by code does not emit activated, so the dialog is not opened again.
  m_model->setCurrentIndex(m_model->count() - 1);
  // Only the label changes to the file's name; the data stays "file:", so picking this entry again
  // still asks for a file.
  m_model->setItemText(m_model->count() - 1, QFileInfo(path).fileName());
  MarkField(m_model, m_modelError, {});
  Recompute();
  return true;
}

void StudioWindow::ChooseModelFile() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Coefficient file"), QString(),
      tr("Coefficient files (*.COF *.cof *.shc *.SHC);;All files (*)"));
  if (path.isEmpty()) {
    // After a cancel with no file in use, the list may be resting on the file entry, so it goes
    // back to the last listed model. With a file in use that entry is the right one and stays.
    if (m_modelFile.isEmpty()) m_model->setCurrentIndex(m_previousModelIndex);
    return;
  }
  UseModelFile(path);
}

// Writes the place as signed decimals to four places, then computes from those texts: a click at
// 39.90421, -73.98765 is answered for 39.9042, -73.9877. Signals are blocked so that the new
// latitude is not paired with the old longitude.
void StudioWindow::SetPlace(double latitude_deg, double longitude_deg) {
  {
    const QSignalBlocker a(m_latitude), b(m_longitude);
    m_latitude->setText(Q(Fixed(latitude_deg, 4)));
    m_longitude->setText(Q(Fixed(longitude_deg, 4)));
  }
  Recompute();
}

void StudioWindow::About() {
  QString models;
  for (const auto& m : m_catalogue->Models())
    models += QStringLiteral("<li>%1 (%2 to %3)</li>")
                  .arg(Q(m.name))
                  .arg(m.valid_from_year)
                  .arg(m.valid_until_year);
  QMessageBox::about(
      this, tr("About Kelvor Studio"),
      tr("<h3>Kelvor Studio %1</h3><p>The magnetic declination and every element of the "
         "geomagnetic field at any place, on any date since 1900.</p><p>Models:</p><ul>%2</ul>"
         "<p>The World Magnetic Models (WMM, WMMHR) are published by NOAA's National Centers for "
         "Environmental Information and the British Geological Survey; the International "
         "Geomagnetic Reference Field (IGRF-14) by IAGA. Both are in the public domain. The EGM96 "
         "geoid is NGA's; the coastlines are Natural Earth's (public domain).</p>"
         "<p>Kelvor is free software under the MIT licence.</p>")
          .arg(QStringLiteral(KELVOR_VERSION_STRING), models));
}

// Fills the fields from the settings, or with defaults where nothing is saved. The date is not
// among them, so the window opens on the date BuildBar set.
void StudioWindow::RestoreSettings() {
  m_restoring = true;
  QSettings s;
  m_latitude->setText(s.value("place/latitude", "39°54′N").toString());
  m_longitude->setText(s.value("place/longitude", "116°18′E").toString());
  m_height->setText(s.value("place/height", "0").toString());
  m_heightRef->setCurrentIndex(s.value("place/heightReference", 0).toInt());
  const int model = m_model->findData(s.value("model", "auto").toString());
  // findData gives -1 for a saved key that the catalogue no longer lists; entry 0, automatic by
  // date, is used instead.
  m_model->setCurrentIndex(model >= 0 ? model : 0);
  // Needed because setCurrentIndex does not emit activated, the other place where this index is
  // set.
  m_previousModelIndex = m_model->currentIndex();
  // An absent or unusable geometry makes restoreGeometry return false, and a fixed size is used;
  // the splitter below falls back likewise, its 460 and 820 adding up to the 1280 here.
  if (!restoreGeometry(s.value("window/geometry").toByteArray())) resize(1280, 760);
  if (!m_splitter->restoreState(s.value("window/splitter").toByteArray()))
    m_splitter->setSizes({460, 820});
  m_tabs->setCurrentIndex(s.value("window/tab", 0).toInt());
  m_restoring = false;
}

// Saves the texts as typed, even when they do not read as numbers; they are checked again at the
// next start.
void StudioWindow::SaveSettings() const {
  QSettings s;
  s.setValue("place/latitude", m_latitude->text());
  s.setValue("place/longitude", m_longitude->text());
  s.setValue("place/height", m_height->text());
  s.setValue("place/heightReference", m_heightRef->currentIndex());
  // While a coefficient file is in use the key is left as last saved, so the next start returns to
  // that model and not to the file.
  if (m_modelFile.isEmpty()) s.setValue("model", m_model->currentData().toString());
  s.setValue("window/geometry", saveGeometry());
  s.setValue("window/splitter", m_splitter->saveState());
  s.setValue("window/tab", m_tabs->currentIndex());
}

// Saves while the widgets still exist, since the texts, sizes and current tab are read from them.
void StudioWindow::closeEvent(QCloseEvent* event) {
  SaveSettings();
  event->accept();
}

void StudioWindow::changeEvent(QEvent* event) {
  // Schedules a repaint when the palette changes, for example on a switch between light and dark.
  if (event->type() == QEvent::PaletteChange) update();
  QMainWindow::changeEvent(event);
}

}  // namespace kelvor::studio
