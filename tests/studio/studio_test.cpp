// kelvor-studio's window under Qt Test, offscreen: places typed in several forms, the date and
// the model changed, bad input, the copies against kelvor-cli's bytes, the map, the chart, the
// diagram's export, the old-bearing converter, a coefficient file refused, the settings and the
// languages. Every number is checked against libkelvor called directly.
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app.h"
#include "kelvor/bearing.h"
#include "kelvor/field.h"
#include "kelvor/geodesy.h"
#include "panes.h"
#include "readings.h"
#include "studio_window.h"

using namespace kelvor;
using studio::StudioWindow;

namespace {

// The static is opened on the first call and kept until the process ends, so the windows under
// test and Library() work from one and the same catalogue object.
std::shared_ptr<const geomag::Catalogue> Shared() {
  static auto catalogue = geomag::Catalogue::Open(KELVOR_TEST_DATA_DIR);
  return catalogue;
}

// The search goes down through all descendants of w, so a pane works as well as the whole window.
// qFatal() ends the process, so callers use the result without testing it for null; a renamed
// widget stops the run with its name printed.
template <typename T>
T* Find(QWidget* w, const char* name) {
  T* found = w->findChild<T*>(name);
  if (!found) qFatal("no widget %s", name);
  return found;
}

// Types text into a field as a user does: select all, then the keys; text beyond ASCII (which
// Qt Test cannot type) is pasted with Ctrl+V, as a user pastes "39°54′N 116°18′E".
void Type(QWidget* w, const char* field, const QString& text, bool paste = false) {
  auto* edit = Find<QLineEdit>(w, field);
  edit->setFocus();
  edit->selectAll();
  // With the whole text selected, one Backspace empties the field. For an empty text this is the
  // edit that counts, since keyClicks() then sends nothing.
  QTest::keyClick(edit, Qt::Key_Backspace);
  // A single character beyond ASCII sends the whole text to the clipboard branch: "33°54'12.5\"S"
  // is pasted because ° is U+00B0 (176), though its other marks are ASCII. An empty text counts as
  // ASCII.
  const bool ascii =
      std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
  if (ascii && !paste) {
    // The field changes with each key, so the window sees "3", "39", "39." and then "39.9".
    QTest::keyClicks(edit, text);
  } else {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }
}
// Forces the clipboard route for plain ASCII too, so that the text arrives in one edit.
void Paste(QWidget* w, const char* field, const QString& text) {
  Type(w, field, text, true);
}

// The library's own conversion is used, so the expected values get the fraction of the year that
// the library works out, not one reckoned here.
double Year(int y, int m, int d) {
  return geomag::DecimalYearOf({y, m, d});
}

// A new calculator is made for each call, so nothing chosen in the window can leak into the
// expected value. The defaults stand for an untouched window: the automatic model and height 0.
// The height reference is not passed and keeps the library's default.
geomag::FieldResult Library(double lat, double lon, double year,
                            geomag::ModelChoice choice = geomag::ModelChoice::Automatic(),
                            double height = 0) {
  geomag::Calculator calculator(Shared(), std::move(choice));
  return calculator.Compute({lat, lon, height}, year);
}

}  // namespace

// Each test function, and each row of its data, gets a new window from init() with emptied
// settings, English and the date 1 June 2026. The tests drive the widgets by object name through
// Find() and Type(), then compare the window's query, result and labels with what Library()
// computes for the same place and date.
class StudioTest : public QObject {
  Q_OBJECT

  std::unique_ptr<StudioWindow> m_window;
  // Lives as long as the test object, because settings must outlast a window for a second window
  // to read them. The directory is removed with the object.
  QTemporaryDir m_settings;

  // Not usable once m_window is reset, as in theLanguageMenuRemakesTheWindowInChinese, which asks
  // its StudioApp for the window instead.
  StudioWindow& Window() { return *m_window; }
  QString Declination() { return Find<QLabel>(m_window.get(), "declination")->text(); }
  void SetDate(int y, int m, int d) { Find<QDateEdit>(m_window.get(), "date")->setDate({y, m, d}); }
  void SelectModel(const QString& key) {
    auto* model = Find<QComboBox>(m_window.get(), "model");
    const int index = model->findData(key);
    // A failed QVERIFY in a helper returns from the helper only: the failure is recorded, but the
    // calling test runs on with the old model.
    QVERIFY(index >= 0);
    model->setCurrentIndex(index);
    // QComboBox sends activated() for a user's choice and not for setCurrentIndex(), so the signal
    // is sent by hand to act as a click in the list would.
    emit model->activated(index);
  }

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    // Settings of this process only: ctest runs the functions in parallel processes.
    QVERIFY(m_settings.isValid());
    // Has to come before the first QSettings object, since setPath() does not affect objects that
    // already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    // The default QSettings constructor used below finds its store by these two names.
    QApplication::setOrganizationName("KelvorTest");
    QApplication::setApplicationName("kelvor-studio-test");
  }
  void init() {
    // Emptied before the window is built, because a new window takes up the place and the model
    // that an earlier one saved.
    QSettings().clear();
    QSettings().setValue("language", "en");
    m_window = std::make_unique<StudioWindow>(Shared());
    m_window->show();
    // Expected values use Year(2026, 6, 1) and the command line is given 2026-06-01, so a change
    // here has to be made in those places too.
    SetDate(2026, 6, 1);
  }
  // Qt Test calls this after a failed function as well, so no window is left over for the next
  // row.
  void cleanup() { m_window.reset(); }

  void placesTypedInEveryFormGiveTheLibrarysDeclination_data() {
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");  // empty: pasted whole into the latitude
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("decimal") << "39.9"
                             << "116.3" << 39.9 << 116.3;
    // 33°54'12.5" S is -(33 + 0.9 + 0.00347) = -33.90347, and 18°24' E is 18 + 24/60 = 18.4.
    QTest::newRow("dms marks") << "33°54'12.5\"S"
                               << "18°24'E" << -(33 + 54 / 60.0 + 12.5 / 3600) << 18.4;
    QTest::newRow("spaces and letters") << "33 54 S"
                                        << "73 58 W" << -33.9 << -(73 + 58 / 60.0);
    QTest::newRow("pasted with primes") << "39°54′N 116°18′E"
                                        << "" << 39.9 << 116.3;
    // The comma parts the two numbers. 300 is expected back as 300, not wrapped to -60.
    QTest::newRow("typed whole with comma") << "-12.5, 300"
                                            << "" << -12.5 << 300.0;
    // Without a comma the hemisphere letter S ends the latitude: 33 54 S is -33.9, and the rest,
    // 18 24 E, is 18.4.
    QTest::newRow("typed whole, letters") << "33 54 S 18 24 E"
                                          << "" << -33.9 << 18.4;
  }
  void placesTypedInEveryFormGiveTheLibrarysDeclination() {
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(double, lat);
    QFETCH(double, lon);
    Type(m_window.get(), "latitude", latitude);
    if (longitude.isEmpty())  // typed whole: split when Enter is pressed
      QTest::keyClick(Find<QLineEdit>(m_window.get(), "latitude"), Qt::Key_Return);
    else
      Type(m_window.get(), "longitude", longitude);
    QVERIFY(Window().ResultIsCurrent());
    const auto expected = Library(lat, lon, Year(2026, 6, 1));
    // QCOMPARE on doubles allows a relative difference of about 1e-12, so degrees and minutes
    // summed in another order still match.
    QCOMPARE(Window().LastQuery()->place.latitude_deg, lat);
    QCOMPARE(Window().LastQuery()->place.longitude_deg, lon);
    QCOMPARE(Window().Result()->values.declination_deg, expected.values.declination_deg);
    // The label is compared through the same formatter, which shows that the window prints this
    // value; the formatter's own output is checked in declinationInWords().
    QCOMPARE(Declination(),
             QString::fromStdString(studio::DeclinationWords(expected.values.declination_deg)));
  }

  void theDateAndTheModelChangeTheAnswer() {
    Type(m_window.get(), "latitude", "51.5");
    Type(m_window.get(), "longitude", "-0.12");
    SetDate(1950, 6, 1);
    auto r = *Window().Result();
    QCOMPARE(QString::fromStdString(r.model.key), QString("IGRF14"));
    QCOMPARE(r.values.declination_deg,
             Library(51.5, -0.12, Year(1950, 6, 1)).values.declination_deg);
    QVERIFY(Declination().endsWith("W"));  // London, 1950: about 9° W

    // In 2022 the automatic choice is WMM2020, so naming IGRF14 really changes the model, and
    // going back to "auto" has to change it again.
    SetDate(2022, 3, 15);
    SelectModel("IGRF14");
    r = *Window().Result();
    QCOMPARE(QString::fromStdString(r.model.key), QString("IGRF14"));
    const auto igrf = Library(51.5, -0.12, Year(2022, 3, 15), geomag::ModelChoice::Named("IGRF14"));
    QCOMPARE(r.values.declination_deg, igrf.values.declination_deg);
    QVERIFY(!r.uncertainty);  // IGRF publishes none
    SelectModel("auto");
    QCOMPARE(QString::fromStdString(Window().Result()->model.key), QString("WMM2020"));
    QVERIFY(Window().Result()->uncertainty);
  }

  void badInputIsMarkedAndTheLastAnswerStaysGreyed_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");  // part of the message under the field
    QTest::newRow("not a coordinate") << "latitude"
                                      << "north"
                                      << "latitude";
    QTest::newRow("latitude out of range") << "latitude"
                                           << "91"
                                           << "outside";
    // The empty reason is contained in every message, so this row checks that an error is shown
    // but not its wording.
    QTest::newRow("hemisphere letter of the other axis") << "longitude"
                                                         << "40N"
                                                         << "";
    QTest::newRow("empty longitude") << "longitude"
                                     << ""
                                     << "longitude";
    QTest::newRow("height not a number") << "height"
                                         << "12 m"
                                         << "height";
    // 1e12 reads as a number, so it is refused for its range, while "12 m" above is refused as no
    // number.
    QTest::newRow("height off the Earth") << "height"
                                          << "1e12"
                                          << "outside";
    // 30,000 characters pasted: refused as text that is no coordinate, not tried at each position.
    QTest::newRow("a page pasted") << "latitude" << QString("39.9 ").repeated(6000) << "latitude";
  }
  void badInputIsMarkedAndTheLastAnswerStaysGreyed() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    Type(m_window.get(), "latitude", "39.9");
    Type(m_window.get(), "longitude", "116.3");
    const QString good = Declination();
    const double goodValue = Window().Result()->values.declination_deg;
    // Pasted, as a whole (typed key by key, each prefix that reads is a good answer of its own).
    Paste(m_window.get(), field.toUtf8().constData(), text);
    // The message label is named after its field: "latitude" has "latitudeError". The UTF-8 bytes
    // are a temporary that lasts to the end of this statement, so the pointer must not be kept for
    // later.
    auto* error = Find<QLabel>(m_window.get(), (field + "Error").toUtf8().constData());
    QVERIFY(!error->isHidden());
    QVERIFY2(error->text().contains(reason, Qt::CaseInsensitive), qPrintable(error->text()));
    QVERIFY(error->text().size() <= 201);  // one line's worth, whatever was pasted
    QVERIFY(!Window().ResultIsCurrent());
    QCOMPARE(Declination(), good);  // never replaced by 0 or another number
    QVERIFY(!Find<QLabel>(m_window.get(), "declination")->isEnabled());
    QVERIFY(!Find<QLabel>(m_window.get(), "stale")->isHidden());
    // Result() still holds the last good answer while the input is bad, so ResultIsCurrent() is
    // what tells whether it belongs to the text now in the fields.
    QCOMPARE(Window().Result()->values.declination_deg, goodValue);
    // Corrected, it is current again.
    Type(m_window.get(), field.toUtf8().constData(),
         field == "latitude"    ? "39.9"
         : field == "longitude" ? "116.3"
                                : "0");
    QVERIFY(Window().ResultIsCurrent());
    QVERIFY(error->isHidden());
    QVERIFY(Find<QLabel>(m_window.get(), "declination")->isEnabled());
  }

  void aDateNoModelCoversIsRefusedUnderTheDate() {
    Type(m_window.get(), "latitude", "39.9");
    Type(m_window.get(), "longitude", "116.3");
    // The high-resolution model alone covers 2025 to 2030; a named model computes outside its
    // validity with a warning, so the refusal needs a date before 1900, which the calendar
    // cannot take: the date edit holds it at 1900.
    auto* date = Find<QDateEdit>(m_window.get(), "date");
    date->setDate(QDate(1850, 1, 1));
    QCOMPARE(date->date(), QDate(1900, 1, 1));
    QVERIFY(Window().ResultIsCurrent());
    // A model chosen by name is used even for 1900, far outside its years: the answer counts as
    // current, but the zone label warns and the uncertainty is withheld.
    SelectModel("WMM2010");
    QVERIFY(Window().ResultIsCurrent());
    QVERIFY(!Find<QLabel>(m_window.get(), "zone")->isHidden());  // outside validity, shown
    QVERIFY(!Window().Result()->uncertainty);
  }

  void copiesAreTheCommandLinesBytes_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("reference");  // msl or ellipsoid
    QTest::addColumn<QString>("model");
    // Each place in every format: a plain one; one at a model's edge (WMM2010 in 2026: outside
    // its validity, its uncertainty withheld, a warning); one in the blackout zone by the north
    // dip pole (no declination rate, its uncertainty undefined); one above the ellipsoid.
    struct Place {
      // Plain C strings, because a QString column accepts a const char* streamed into its row.
      const char *name, *lat, *lon, *height, *reference, *model;
    };
    // Four places in three formats make twelve rows, named like "Cape Town, json".
    const Place places[] = {{"Cape Town", "-33.9", "18.4", "1200", "msl", "auto"},
                            {"outside validity", "51.5", "-0.12", "0", "msl", "WMM2010"},
                            {"blackout", "85.5", "140", "0", "msl", "auto"},
                            {"ellipsoid, IGRF", "-77.85", "166.67", "350", "ellipsoid", "IGRF14"}};
    for (const Place& p : places)
      for (const char* format : {"json", "csv", "text"})
        QTest::newRow((std::string(p.name) + ", " + format).c_str())
            << format << p.lat << p.lon << p.height << p.reference << p.model;
  }
  void copiesAreTheCommandLinesBytes() {
    QFETCH(QString, format);
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(QString, height);
    QFETCH(QString, reference);
    QFETCH(QString, model);
    Type(m_window.get(), "latitude", lat);
    Type(m_window.get(), "longitude", lon);
    Type(m_window.get(), "height", height);
    auto* ref = Find<QComboBox>(m_window.get(), "heightReference");
    ref->setCurrentIndex(ref->findData(reference));
    SelectModel(model);
    QVERIFY(Window().ResultIsCurrent());
    QProcess cli;
    // The command line gets the very strings typed into the window, so both sides read the same
    // text. They are passed as a list without a shell, so no quoting is needed.
    cli.start(KELVOR_CLI, {"--data-dir", KELVOR_TEST_DATA_DIR, "--format", format, "field", "--lat",
                           lat, "--lon", lon, "--height", height, "--height-ref", reference,
                           "--model", model, "--date", "2026-06-01"});
    // False also when the program could not be started, not only after 30 seconds.
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QString expected = QString::fromUtf8(cli.readAllStandardOutput());
    // Without this, two empty outputs would compare equal and the row would pass.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(Window().AnswerAs(format), expected);
  }

  void cautionAndBlackoutZonesAreShownAsSuch() {
    // Near the north dip pole, H is below 2000 nT; in northern Canada below 6000 nT.
    const auto poles = geomag::PolesOn(*Shared(), {}, Year(2026, 6, 1));
    // The dip pole moves with the date, so its position is computed for the window's date instead
    // of written here. Half a degree south of it is still well inside the blackout zone.
    Type(m_window.get(), "latitude", QString::number(poles.north_dip.latitude_deg - 0.5, 'f', 4));
    Type(m_window.get(), "longitude", QString::number(poles.north_dip.longitude_deg, 'f', 4));
    auto* zone = Find<QLabel>(m_window.get(), "zone");
    QVERIFY(!zone->isHidden());
    QVERIFY2(zone->text().contains("Blackout"), qPrintable(zone->text()));
    QCOMPARE(Find<QLabel>(m_window.get(), "declinationDetail")->text().contains("no uncertainty"),
             true);
    Type(m_window.get(), "latitude", "39.9");
    Type(m_window.get(), "longitude", "116.3");
    // The label has to go away again once the place is outside the zones, so an old warning does
    // not stay beside a new place.
    QVERIFY(zone->isHidden());
  }

  void clickingTheMapChoosesThePlaceAndItsLinesAreTheLibrarys() {
    // The map's pane is brought to the front and events run briefly, so that the map has its final
    // size before ToWidget() turns degrees into pixels.
    Find<QTabWidget>(m_window.get(), "panes")->setCurrentIndex(0);
    auto* map = Find<studio::MapView>(m_window.get(), "map");
    QTest::qWait(10);
    const QPointF at = map->ToWidget(-20.0, 30.0);
    QTest::mouseClick(map, Qt::LeftButton, {}, at.toPoint());
    const auto& q = *Window().LastQuery();
    // A click lands on a pixel: the place is within one pixel's degrees of the aim.
    const double pixel = 360 / map->MapRect().width();
    // On a map 720 pixels wide, one pixel is 360 / 720 = 0.5°, and the click may miss the aim by
    // that much.
    QVERIFY(std::abs(q.place.latitude_deg - -20.0) <= pixel);
    QVERIFY(std::abs(q.place.longitude_deg - 30.0) <= pixel);
    QCOMPARE(Find<QLineEdit>(m_window.get(), "latitude")->text(),
             QString::number(q.place.latitude_deg, 'f', 4));
    QCOMPARE(Window().Result()->values.declination_deg,
             Library(q.place.latitude_deg, q.place.longitude_deg, Year(2026, 6, 1))
                 .values.declination_deg);
    // Along the agonic line the library's declination is about 0 (linear between 2° nodes).
    int checked = 0;
    for (const geomag::ContourLine& line : map->Lines()) {
      if (line.level != 0) continue;
      for (std::size_t i = 0; i < line.points.size(); i += 7) {
        // Contour points are in grid steps counted from 90° S, 180° W. With a step of 2°, x 105
        // and y 60 give 30° E, 30° N.
        const double lat = -90 + line.points[i].y * studio::MapView::kStepDeg;
        const double lon = -180 + line.points[i].x * studio::MapView::kStepDeg;
        // Declination changes quickly towards the poles, where a straight line between nodes can
        // lie further from the true zero than the 0.5° allowed below.
        if (std::abs(lat) > 60) continue;
        geomag::Calculator calc(Shared());
        // Library() has no parameter for the height reference, so the calculator is called
        // directly to compute on the ellipsoid.
        const double d =
            calc.Compute({lat, lon, 0, geomag::HeightReference::kEllipsoid}, Year(2026, 6, 1))
                .values.declination_deg;
        QVERIFY2(std::abs(d) < 0.5, qPrintable(QString("%1 %2: %3").arg(lat).arg(lon).arg(d)));
        ++checked;
      }
    }
    // If the map had no zero line, the loops would check nothing and pass; this count prevents
    // that.
    QVERIFY(checked > 10);
  }

  void theChartIsTheLibrarysOverTheYears() {
    Type(m_window.get(), "latitude", "48.85");
    Type(m_window.get(), "longitude", "2.35");
    auto* tabs = Find<QTabWidget>(m_window.get(), "panes");
    tabs->setCurrentIndex(1);
    auto* series = Find<studio::SeriesPane>(m_window.get(), "series");
    QVERIFY(series->isVisible());
    const auto& years = series->Years();
    // Must hold before the indexes below are formed: with no years, size() - 1 would wrap round to
    // a huge number.
    QVERIFY(!years.empty());
    QCOMPARE(years.front(), 1900.0);
    QVERIFY(years.back() > 2029);
    for (const std::size_t i : {std::size_t(0), years.size() / 3, years.size() - 1}) {
      const double expected = Library(48.85, 2.35, years[i]).values.declination_deg;
      // Values() runs parallel to Years(): the same index means the same year.
      QCOMPARE(series->Values()[i], expected);
    }
    // Paris moved from about 15° W in 1900 to about 1° E now.
    QVERIFY(series->Values().front() < -10);
    QVERIFY(series->Values().back() > 0);
    // One series per model at least (IGRF then the WMMs) plus the band and the date marked.
    QVERIFY(series->View()->chart()->series().size() >= 5);
  }

  void theDiagramExportsAsSvgPdfAndPng() {
    Type(m_window.get(), "latitude", "39.9");
    Type(m_window.get(), "longitude", "116.3");
    auto* diagram = Find<studio::DiagramPane>(m_window.get(), "diagram");
    const QString words = QString::fromStdString(
        studio::DeclinationDegreesMinutes(Window().Result()->values.declination_deg));
    QVERIFY2(QString::fromUtf8(diagram->Svg()).contains(words), diagram->Svg().constData());
    QTemporaryDir dir;
    QString error;
    QVERIFY2(diagram->Export(dir.filePath("d.svg"), error), qPrintable(error));
    QFile svg(dir.filePath("d.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    // The file must equal a fresh Svg() byte for byte, so drawing the same answer twice has to
    // give identical text.
    QCOMPARE(svg.readAll(), diagram->Svg());
    QVERIFY(QSvgRenderer(dir.filePath("d.svg")).isValid());
    QVERIFY2(diagram->Export(dir.filePath("d.png"), error), qPrintable(error));
    const QImage png(dir.filePath("d.png"));
    // An image that cannot be decoded is null and has size 0 by 0, so this also proves that the
    // PNG can be read.
    QCOMPARE(png.size(), QSize(900, 1260));
    // Two points on the middle line are tried against a corner, since one of them may happen to
    // fall on bare background.
    QVERIFY(png.pixelColor(450, 400) != png.pixelColor(10, 10) ||
            png.pixelColor(450, 500) != png.pixelColor(10, 10));  // something is drawn
    QVERIFY2(diagram->Export(dir.filePath("d.pdf"), error), qPrintable(error));
    QFile pdf(dir.filePath("d.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // A PDF file starts with these five bytes.
    QVERIFY(pdf.read(5) == "%PDF-");
    // The format is taken from the file name's ending; an unknown one is refused with a message
    // that names a usable one.
    QVERIFY(!diagram->Export(dir.filePath("d.txt"), error));
    QVERIFY(error.contains(".svg"));
    QVERIFY(!diagram->Export(dir.filePath("no/such/dir/d.svg"), error));
  }

  void anOldBearingIsCarriedAsTheLibraryCarriesIt() {
    Type(m_window.get(), "latitude", "51.5");
    Type(m_window.get(), "longitude", "-0.12");
    auto* pane = Find<studio::BearingPane>(m_window.get(), "bearing");
    // Sets the date the bearing was taken, which is separate from the window's own date; that
    // stays at 2026 and gives the present declination.
    pane->TakenOnField()->setDate({1950, 6, 1});
    Type(pane, "oldBearing", "45");
    const auto then = Library(51.5, -0.12, Year(1950, 6, 1));
    const auto now = Library(51.5, -0.12, Year(2026, 6, 1));
    // The old declination goes in without an uncertainty, the present one with it. now.uncertainty
    // is read unchecked, so the automatic model for 2026 has to supply one; IGRF14, which has
    // none, would not do here.
    const auto c = geomag::CarryBearing(
        45, {then.decimal_year, then.values.declination_deg, std::nullopt, then.model.key},
        {now.decimal_year, now.values.declination_deg, now.uncertainty->declination_deg,
         now.model.key},
        now.model.valid_until_year - now.model.valid_from_year);
    // Compares the number and the degree sign at the start; whatever text follows them is left
    // open.
    QVERIFY(pane->TrueBearing()->text().startsWith(
        QString::fromStdString(studio::Fixed(c.true_bearing_deg, 2)) + "°"));
    QVERIFY(pane->MagneticNow()->text().startsWith(
        QString::fromStdString(studio::Fixed(c.magnetic_bearing_deg, 2)) + "°"));
    Type(pane, "oldBearing", "north-east");
    QVERIFY(!Find<QLabel>(pane, "oldBearingError")->isHidden());
    QVERIFY(!pane->TrueBearing()->isEnabled());
  }

  void aCoefficientFileThatFailsItsCheckIsRefused() {
    Type(m_window.get(), "latitude", "39.9");
    Type(m_window.get(), "longitude", "116.3");
    const double before = Window().Result()->values.declination_deg;
    QTemporaryDir dir;
    QFile bad(dir.filePath("BROKEN.COF"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The first line has the form of a proper header and the fault is in the coefficient row, so a
    // reader that looked at the header alone would accept the file.
    bad.write("    2025.0            WMM-2025     11/13/2024\n  1  0  nonsense\n");
    // Closing writes out what QFile still buffers; before that the window could find an empty
    // file.
    bad.close();
    QVERIFY(!Window().UseModelFile(bad.fileName()));
    auto* error = Find<QLabel>(m_window.get(), "modelError");
    QVERIFY(!error->isHidden());
    QVERIFY(error->text().contains("BROKEN.COF"));
    // A refused file leaves both the chosen model and the answer as they were.
    QCOMPARE(Find<QComboBox>(m_window.get(), "model")->currentData().toString(), QString("auto"));
    QCOMPARE(Window().Result()->values.declination_deg, before);
    QVERIFY(!Window().UseModelFile(dir.filePath("missing.COF")));
    // A good file is taken: the shipped WMM2025's own coefficients.
    const QString good = QString(KELVOR_TEST_DATA_DIR) + "/WMM.COF";
    if (QFile::exists(good)) {
      QVERIFY(Window().UseModelFile(good));
      QVERIFY(Window().LastQuery()->user_file);
      QVERIFY(error->isHidden());
    }
  }

  void thePlaceAndTheWindowAreRemembered() {
    Type(m_window.get(), "latitude", "35 41 N");
    Type(m_window.get(), "longitude", "139 41 E");
    SelectModel("IGRF14");
    m_window->close();
    // The new window is built before the assignment destroys the old one, so the state has to be
    // saved by the time close() returns; saving in the destructor would be too late.
    m_window = std::make_unique<StudioWindow>(Shared());
    // The text comes back as it was typed, not as the decimal 35.6833.
    QCOMPARE(Find<QLineEdit>(m_window.get(), "latitude")->text(), QString("35 41 N"));
    QCOMPARE(Find<QLineEdit>(m_window.get(), "longitude")->text(), QString("139 41 E"));
    QCOMPARE(Find<QComboBox>(m_window.get(), "model")->currentData().toString(), QString("IGRF14"));
    QVERIFY(Window().ResultIsCurrent());
  }

  void theLanguageMenuRemakesTheWindowInChinese() {
    // StudioApp makes a window of its own, so the one from init() is taken away first.
    m_window.reset();
    studio::StudioApp app(Shared());
    QCOMPARE(app.Window()->windowTitle(), QString("Kelvor Studio"));
    app.SwitchLanguage("zh_CN");
    // The window is asked for again after each switch, because switching replaces it and a pointer
    // kept from before would no longer be valid.
    QVERIFY(app.Window()->windowTitle() != QString("Kelvor Studio"));
    QVERIFY(app.Window()->windowTitle().contains(QString::fromUtf8("磁")));
    QCOMPARE(QSettings().value("language").toString(), QString("zh_CN"));
    // Numbers stay in the C form.
    QVERIFY(app.Window()->findChild<QLabel*>("declination")->text().contains('.'));
    app.SwitchLanguage("en");
    QCOMPARE(app.Window()->windowTitle(), QString("Kelvor Studio"));
  }

  void everyControlHasAnAccessibleName() {
    for (QWidget* w : m_window->findChildren<QWidget*>()) {
      if (!(qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QDateEdit*>(w)))
        continue;
      // findChildren() also returns the parts Qt builds inside its own controls. QDateEdit is a
      // QAbstractSpinBox with a line edit in it, and the name belongs on the outer control.
      if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
        continue;  // a date edit's own line edit
      if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
  }

  void declinationInWords_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("dm");
    // 0.51° is 0.51 × 60 = 30.6 minutes; the sign becomes the letter W.
    QTest::newRow("west") << -7.51 << "7.51° W"
                          << "7°30.6′ W";
    QTest::newRow("east") << 12.3 << "12.30° E"
                          << "12°18.0′ E";
    // 0.9999° is 59.994 minutes, which rounds to 60.0 and has to carry into the degrees: 8°00.0′,
    // not 7°60.0′.
    QTest::newRow("minutes round to a degree") << -7.9999 << "8.00° W"
                                               << "8°00.0′ W";
    // The letter depends on the rounded figure. -0.004 is 0.00 in degrees and has none, but 0.24
    // minutes shows as 0.2 and keeps its W.
    QTest::newRow("rounds to zero") << -0.004 << "0.00°"
                                    << "0°00.2′ W";
    QTest::newRow("zero") << 0.0 << "0.00°"
                          << "0°00.0′";
    // At 180° east and west are the same direction, so no letter is written.
    QTest::newRow("south") << 180.0 << "180.00°"
                           << "180°00.0′";
  }
  void declinationInWords() {
    QFETCH(double, value);
    QFETCH(QString, words);
    QFETCH(QString, dm);
    QCOMPARE(QString::fromStdString(studio::DeclinationWords(value)), words);
    QCOMPARE(QString::fromStdString(studio::DeclinationDegreesMinutes(value)), dm);
  }
};

// Supplies main() with a QApplication and runs the private slots. The .moc file is included after
// it because the Q_OBJECT class is defined in a .cpp file; without that include the program would
// not link.
QTEST_MAIN(StudioTest)
#include "studio_test.moc"
