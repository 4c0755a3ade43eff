// The desktop calculator under Qt Test, offscreen: the main dialog's fields, calculation, prompt,
// keyboard and colours; the about box from each of its openers; the application object. The
// clock is fixed through its seam and message boxes are answered through theirs. Expected
// declinations come from the engine called directly with the same year, month and point.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "about_dlg.h"
#include "kelvor_app.h"
#include "kelvor_dlg.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "resource.h"
#include "resources.h"
#include "wmm_calculator.h"

using namespace kelvor::platform;

namespace {

const QString kYearMessage =
    QStringLiteral("Error:the Year out of range 2010-2015,set default 2010.\r\n");
const QString kMonthMessage =
    QStringLiteral("Error:The Month entered is invalid, valid months are '1 to 12'\r\n");
const QString kPrompt = QStringLiteral("请输入一个数字。");
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

struct EngineAnswer {
  QString declination;  // "%.15g"
  QString log;
};

// "%.15g" of a value; printf writes the sign of a NaN, Qt does not.
QString Printed(double value) {
  if (std::isnan(value))
    return std::signbit(value) ? QStringLiteral("-nan") : QStringLiteral("nan");
  return QString::number(value, 'g', 15);
}

// The engine asked directly, with the data files of the build (next to this executable).
EngineAnswer Engine(int year, int month, double longitude, double latitude) {
  CWMMCalculator calculator(GetModuleDirectory());
  const double declination = calculator.ComputeDeclination(year, month, longitude, latitude);
  return {Printed(declination), QString::fromStdString(calculator.m_log)};
}

class MessageBoxRecorder {
 public:
  MessageBoxRecorder()
      : m_previous(SetMessageBoxHandler([this](const MessageBoxRequest& request) {
          m_requests.push_back(request);
          return IDOK;
        })) {}
  ~MessageBoxRecorder() { SetMessageBoxHandler(std::move(m_previous)); }
  const std::vector<MessageBoxRequest>& Requests() const { return m_requests; }

 private:
  std::vector<MessageBoxRequest> m_requests;
  MessageBoxHandler m_previous;
};

// Runs check() once the modal widget of the nested event loop is up; gives up after ~30 s (a
// first run on a fresh machine may build the font cache before the first dialog shows).
void WhenModal(std::function<void(QWidget*)> check, int triesLeft = 3000) {
  QTimer::singleShot(10, [check = std::move(check), triesLeft]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible())
      check(modal);
    else if (triesLeft > 0)
      WhenModal(std::move(check), triesLeft - 1);
  });
}

QColor TextColour(const QWidget* control) {
  return control->palette().color(QPalette::Active, QPalette::WindowText);
}

}  // namespace

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QList<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls << url; }
};

class KelvorDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startsWithZerosAnEmptyPaneAndTheFocusOnCalculate();
  void theWindowIconReadsEverySizeFromTheResources();
  void calculationRewritesTheFieldsInFifteenDigitForm_data();
  void calculationRewritesTheFieldsInFifteenDigitForm();
  void clearingTheDeclinationPromptsOnceAndStillCalculates();
  void aBadLongitudeStopsTheExchangeAndTheHeldValuesAreUsed();
  void messagePaneIsRed();
  void theMessagePanesScrollBarIsNotRed();
  void writtenFieldsShowTheirStart();
  void aPressUnderADecimalCommaLocaleGivesTheDeclination_data();
  void aPressUnderADecimalCommaLocaleGivesTheDeclination();
  void aCoefficientFileWithoutAModelShows0AndTheReasonInRed_data();
  void aCoefficientFileWithoutAModelShows0AndTheReasonInRed();
  void enterInAFieldCalculatesAndInThePaneDoesNothing_data();
  void enterInAFieldCalculatesAndInThePaneDoesNothing();
  void escapeAndTheCloseBoxCloseButCalculatingNever_data();
  void escapeAndTheCloseBoxCloseButCalculatingNever();
  void yearOutsideTheModelShowsTheYearMessage_data();
  void yearOutsideTheModelShowsTheYearMessage();
  void twoPressesShowTheSameMessagesNotAnAccumulation();
  void aboutBoxOpensFromTheButtonTheMenuItemAndItsCommands_data();
  void aboutBoxOpensFromTheButtonTheMenuItemAndItsCommands();
  void withoutString101TheMenuStaysEmpty();
  void aboutLinkOpensTheAddressItShows();
  void initInstanceRunsTheMainDialogAndEndsWithIt();

 private:
  // The dialog as a user meets it: created, shown.
  void Open();
  QLineEdit* Field(int id) const { return qobject_cast<QLineEdit*>(m_dialog->GetDlgItem(id)); }
  QPlainTextEdit* Pane() const {
    return qobject_cast<QPlainTextEdit*>(m_dialog->GetDlgItem(IDC_MESSAGE));
  }
  void Press() { qobject_cast<QPushButton*>(m_dialog->GetDlgItem(IDOK))->click(); }

  std::unique_ptr<ScopedClockOverride> m_clock;
  std::unique_ptr<MessageBoxRecorder> m_boxes;
  std::unique_ptr<CKelvorDlg> m_dialog;
};

void KelvorDlgTest::init() {
  m_clock = std::make_unique<ScopedClockOverride>(LocalYearMonth{2012, 6});
  m_boxes = std::make_unique<MessageBoxRecorder>();
}

void KelvorDlgTest::cleanup() {
  m_dialog.reset();
  m_boxes.reset();
  m_clock.reset();
}

void KelvorDlgTest::Open() {
  m_dialog = std::make_unique<CKelvorDlg>();
  m_dialog->Create();
  m_dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void KelvorDlgTest::startsWithZerosAnEmptyPaneAndTheFocusOnCalculate() {
  Open();
  for (const int id : {IDC_LONGITUDE, IDC_LATITUDE, IDC_DECLINATION})
    QCOMPARE(Field(id)->text(), QStringLiteral("0"));
  QCOMPARE(m_dialog->GetDlgItemText(IDC_MESSAGE), QString());
  QCOMPARE(m_dialog->focusWidget(), m_dialog->GetDlgItem(IDOK));
  QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Ostrin [2010-2015] 磁偏角计算器"));
  QVERIFY(Pane()->isReadOnly());
  QVERIFY(!Field(IDC_DECLINATION)->isReadOnly());
  QVERIFY(!m_dialog->windowIcon().isNull());
}

// The icons are compiled into the program (resource format 1, without file times); each must
// decode at its own size, and the window icon offers all of them.
void KelvorDlgTest::theWindowIconReadsEverySizeFromTheResources() {
  Open();
  const QList<QSize> offered = m_dialog->windowIcon().availableSizes();
  for (const int size : {16, 24, 32, 48, 256}) {
    const QImage image(QStringLiteral(":/kelvor/icons/kelvor-%1.png").arg(size));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY2(offered.contains(QSize(size, size)), qPrintable(QString::number(size)));
  }
}

void KelvorDlgTest::calculationRewritesTheFieldsInFifteenDigitForm_data() {
  QTest::addColumn<QString>("longitudeText");
  QTest::addColumn<QString>("latitudeText");
  QTest::addColumn<double>("longitude");
  QTest::addColumn<double>("latitude");
  QTest::addColumn<QString>("wantLongitudeText");

  QTest::newRow("116.30 becomes 116.3") << "116.30"
                                        << "39.9" << 116.3 << 39.9 << "116.3";
  QTest::newRow("12 and letters becomes 12") << "12abc"
                                             << "0" << 12.0 << 0.0 << "12";
  QTest::newRow("blanks and exponent") << "  1e1"
                                       << "-33.5" << 10.0 << -33.5 << "10";
  // "%lf" reads these as numbers; the engine reports the point as outside the geoid grid.
  QTest::newRow("nan") << "nan"
                       << "39.9" << qQNaN() << 39.9 << "nan";
  QTest::newRow("infinity") << "inf"
                            << "-inf" << qInf() << -qInf() << "inf";
}

void KelvorDlgTest::calculationRewritesTheFieldsInFifteenDigitForm() {
  QFETCH(QString, longitudeText);
  QFETCH(QString, latitudeText);
  QFETCH(double, longitude);
  QFETCH(double, latitude);
  QFETCH(QString, wantLongitudeText);
  Open();
  Field(IDC_LONGITUDE)->setText(longitudeText);
  Field(IDC_LATITUDE)->setText(latitudeText);
  Press();

  const EngineAnswer want = Engine(2012, 6, longitude, latitude);
  QCOMPARE(Field(IDC_LONGITUDE)->text(), wantLongitudeText);
  QCOMPARE(Field(IDC_LATITUDE)->text(), Printed(latitude));
  QCOMPARE(Field(IDC_DECLINATION)->text(), want.declination);
  QCOMPARE(m_dialog->GetDlgItemText(IDC_MESSAGE), want.log);
  QCOMPARE(m_boxes->Requests().size(), 0u);
}

void KelvorDlgTest::clearingTheDeclinationPromptsOnceAndStillCalculates() {
  Open();
  Field(IDC_LONGITUDE)->setText(QStringLiteral("116.3"));
  Field(IDC_LATITUDE)->setText(QStringLiteral("39.9"));
  Field(IDC_DECLINATION)->clear();
  Press();

  QCOMPARE(m_boxes->Requests().size(), 1u);
  QCOMPARE(m_boxes->Requests().front().text, kPrompt);
  QCOMPARE(m_boxes->Requests().front().caption, QStringLiteral("ui_tests"));
  QCOMPARE(m_boxes->Requests().front().icon, MessageIcon::Exclamation);
  QCOMPARE(m_dialog->focusWidget(), Field(IDC_DECLINATION));
  QCOMPARE(Field(IDC_DECLINATION)->text(), Engine(2012, 6, 116.3, 39.9).declination);
}

// The exchange stops at the first field without a number: the latitude typed after it is not
// read, the calculation runs with the values held (0, 0) and writes them back.
void KelvorDlgTest::aBadLongitudeStopsTheExchangeAndTheHeldValuesAreUsed() {
  Open();
  Field(IDC_LONGITUDE)->setText(QStringLiteral("east"));
  Field(IDC_LATITUDE)->setText(QStringLiteral("45"));
  Press();

  QCOMPARE(m_boxes->Requests().size(), 1u);
  QCOMPARE(m_dialog->focusWidget(), Field(IDC_LONGITUDE));
  QCOMPARE(Field(IDC_LONGITUDE)->text(), QStringLiteral("0"));
  QCOMPARE(Field(IDC_LATITUDE)->text(), QStringLiteral("0"));
  QCOMPARE(Field(IDC_DECLINATION)->text(), Engine(2012, 6, 0, 0).declination);
}

void KelvorDlgTest::messagePaneIsRed() {
  Open();
  for (const auto group : {QPalette::Active, QPalette::Inactive})
    QCOMPARE(Pane()->palette().color(group, QPalette::Text), kRed);
  for (const int id : {IDC_LONGITUDE, IDC_LATITUDE, IDC_DECLINATION})
    QVERIFY(Field(id)->palette().color(QPalette::Text) != kRed);
}

// Only the text is red: the pane's scroll bar keeps the dialog's colours, in its palette and on
// the screen (no red pixel where the pane's text shows red ones).
void KelvorDlgTest::theMessagePanesScrollBarIsNotRed() {
  const ScopedClockOverride clock({2024, 7});  // the year message fills the pane
  Open();
  Press();
  QScrollBar* bar = Pane()->verticalScrollBar();
  QVERIFY(bar->isVisible());
  const auto redPixels = [](const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Red or red blended into grey or white (anti-aliased text, arrows).
        if (c.red() > 200 && c.red() - std::max(c.green(), c.blue()) > 60) ++count;
      }
    return count;
  };
  QVERIFY(redPixels(Pane()->viewport()->grab().toImage()) > 0);
  QCOMPARE(redPixels(bar->grab().toImage()), 0);
  for (const auto group : {QPalette::Active, QPalette::Inactive})
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      QVERIFY2(bar->palette().color(group, role) != kRed, qPrintable(QString::number(role)));
}

// A value wider than its field is shown from its start, so the sign of a west declination or a
// south latitude stays in sight; the fields keep their size and the values their 15 digits.
void KelvorDlgTest::writtenFieldsShowTheirStart() {
  Open();
  const QSize size = Field(IDC_DECLINATION)->size();
  // Near Buenos Aires, where the declination is west: all three values are negative.
  Field(IDC_LONGITUDE)->setText(QStringLiteral("-58.41234567890123"));
  Field(IDC_LATITUDE)->setText(QStringLiteral("-34.61234567890123"));
  Press();

  QCOMPARE(Field(IDC_LONGITUDE)->text(), QStringLiteral("-58.4123456789012"));
  QCOMPARE(Field(IDC_LATITUDE)->text(), QStringLiteral("-34.6123456789012"));
  const EngineAnswer want = Engine(2012, 6, -58.41234567890123, -34.61234567890123);
  QCOMPARE(Field(IDC_DECLINATION)->text(), want.declination);
  QVERIFY(want.declination.startsWith(u'-'));
  QCOMPARE(Field(IDC_DECLINATION)->size(), size);
  for (const int id : {IDC_LONGITUDE, IDC_LATITUDE, IDC_DECLINATION}) {
    QLineEdit* field = Field(id);
    const QString text = field->text();
    // Wider than the field's text area (as QLineEdit lays it out: the style's contents rectangle
    // less a margin of 2 pixels on each side), so that where the view stands matters.
    QStyleOptionFrame frame;
    frame.initFrom(field);
    frame.rect = field->rect();
    frame.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field);
    frame.state |= QStyle::State_Sunken;
    const int textWidth =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field).width() - 4;
    QVERIFY2(field->fontMetrics().horizontalAdvance(text) > textWidth, qPrintable(text));
    QCOMPARE(field->cursorPosition(), 0);
    // The cursor, and with it the start of the text (the minus sign), is at the field's left
    // edge: the view has not scrolled.
    const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY2(cursor.left() < field->fontMetrics().horizontalAdvance(u'-') * 3,
             qPrintable(QString::number(cursor.left())));
  }
}

void KelvorDlgTest::aPressUnderADecimalCommaLocaleGivesTheDeclination_data() {
  QTest::addColumn<QByteArray>("locale");
  QTest::newRow("German") << QByteArray("de_DE.UTF-8");
  QTest::newRow("French") << QByteArray("fr_FR.UTF-8");
}

// Qt sets the process's locale from the environment; on a decimal-comma desktop the coefficient
// file must still be read, so a press gives the declination and not 0.
void KelvorDlgTest::aPressUnderADecimalCommaLocaleGivesTheDeclination() {
  QFETCH(QByteArray, locale);
  const EngineAnswer want = Engine(2012, 6, 116.3, 39.9);  // in the C locale
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, previous.c_str()); });
  QVERIFY2(std::setlocale(LC_ALL, locale.constData()) != nullptr,
           "locale not installed (./scripts/test makes it)");
  QCOMPARE(std::localeconv()->decimal_point, ",");

  Open();
  Field(IDC_LONGITUDE)->setText(QStringLiteral("116.3"));
  Field(IDC_LATITUDE)->setText(QStringLiteral("39.9"));
  Press();

  QCOMPARE(Field(IDC_DECLINATION)->text(), want.declination);
  QVERIFY(want.declination != QStringLiteral("0"));
  QCOMPARE(m_dialog->GetDlgItemText(IDC_MESSAGE), QString());
  QCOMPARE(Field(IDC_LONGITUDE)->text(), QStringLiteral("116.3"));
}

void KelvorDlgTest::aCoefficientFileWithoutAModelShows0AndTheReasonInRed_data() {
  QTest::addColumn<QByteArray>("header");  // the first line; the published coefficients follow
  QTest::addColumn<bool>("withCoefficients");
  QTest::newRow("name before the epoch") << QByteArray("WMM-2010 2010.0") << true;
  QTest::newRow("nan epoch") << QByteArray("nan WMM-2010") << true;
  QTest::newRow("header and terminator only") << QByteArray("2010.0 WMM-2010") << false;
}

void KelvorDlgTest::aCoefficientFileWithoutAModelShows0AndTheReasonInRed() {
  QFETCH(QByteArray, header);
  QFETCH(bool, withCoefficients);
  QFile published(QString::fromStdString(GetModuleDirectory() + "WMM.COF"));
  QVERIFY(published.open(QIODevice::ReadOnly));
  QByteArray content = header + '\n';
  published.readLine();
  content += withCoefficients ? published.readAll() : QByteArray("9999\n");
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("WMM.COF")));
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
  file.close();
  QVERIFY(QFile::link(QString::fromStdString(GetModuleDirectory() + "EGM9615.BIN"),
                      dir.filePath(QStringLiteral("EGM9615.BIN"))));
  const ScopedDataDirectoryOverride data(dir.path().toStdString());

  Open();
  Field(IDC_LONGITUDE)->setText(QStringLiteral("116.3"));
  Field(IDC_LATITUDE)->setText(QStringLiteral("39.9"));
  Press();

  QCOMPARE(Field(IDC_DECLINATION)->text(), QStringLiteral("0"));
  QCOMPARE(m_dialog->GetDlgItemText(IDC_MESSAGE),
           QStringLiteral("Error:reading Magnetic Model.\r\n"));
  QCOMPARE(Pane()->palette().color(QPalette::Active, QPalette::Text), kRed);
}

void KelvorDlgTest::enterInAFieldCalculatesAndInThePaneDoesNothing_data() {
  QTest::addColumn<int>("focusId");
  QTest::addColumn<bool>("calculates");
  QTest::newRow("longitude") << IDC_LONGITUDE << true;
  QTest::newRow("latitude") << IDC_LATITUDE << true;
  QTest::newRow("declination") << IDC_DECLINATION << true;
  QTest::newRow("message pane") << IDC_MESSAGE << false;
}

void KelvorDlgTest::enterInAFieldCalculatesAndInThePaneDoesNothing() {
  QFETCH(int, focusId);
  QFETCH(bool, calculates);
  Open();
  Field(IDC_LONGITUDE)->setText(QStringLiteral("116.30"));
  QWidget* target = m_dialog->GetDlgItem(focusId);
  target->setFocus();
  QTest::keyClick(target, Qt::Key_Return);

  // A calculation shows itself by rewriting 116.30 as 116.3.
  QCOMPARE(Field(IDC_LONGITUDE)->text(),
           calculates ? QStringLiteral("116.3") : QStringLiteral("116.30"));
  QVERIFY(m_dialog->isVisible());
}

void KelvorDlgTest::escapeAndTheCloseBoxCloseButCalculatingNever_data() {
  QTest::addColumn<bool>("closeBox");
  QTest::newRow("escape") << false;
  QTest::newRow("close box") << true;
}

void KelvorDlgTest::escapeAndTheCloseBoxCloseButCalculatingNever() {
  QFETCH(bool, closeBox);
  m_dialog = std::make_unique<CKelvorDlg>();
  bool openAfterPress = false;
  WhenModal([&](QWidget*) {
    Press();
    QTest::keyClick(m_dialog->GetDlgItem(IDOK), Qt::Key_Return);
    openAfterPress = m_dialog->isVisible();
    if (closeBox)
      m_dialog->close();
    else
      QTest::keyClick(m_dialog->GetDlgItem(IDC_LONGITUDE), Qt::Key_Escape);
  });
  QCOMPARE(m_dialog->DoModal(), IDCANCEL);
  QVERIFY(openAfterPress);
  QVERIFY(!m_dialog->isVisible());
}

void KelvorDlgTest::yearOutsideTheModelShowsTheYearMessage_data() {
  QTest::addColumn<int>("year");
  QTest::addColumn<int>("month");
  QTest::addColumn<QString>("wantMessages");
  QTest::addColumn<int>("engineYear");  // the year whose declination is shown

  QTest::newRow("2009") << 2009 << 3 << kYearMessage << 2010;
  QTest::newRow("2016") << 2016 << 12 << kYearMessage << 2010;
  QTest::newRow("2024, the usual case today") << 2024 << 7 << kYearMessage << 2010;
  QTest::newRow("2015 is inside") << 2015 << 7 << QString() << 2015;
  QTest::newRow("clock unreadable: year and month 0")
      << 0 << 0 << kYearMessage + kMonthMessage << 2010;
}

void KelvorDlgTest::yearOutsideTheModelShowsTheYearMessage() {
  QFETCH(int, year);
  QFETCH(int, month);
  QFETCH(QString, wantMessages);
  QFETCH(int, engineYear);
  const ScopedClockOverride clock({year, month});
  Open();
  Field(IDC_LONGITUDE)->setText(QStringLiteral("116.3"));
  Field(IDC_LATITUDE)->setText(QStringLiteral("39.9"));
  Press();

  QCOMPARE(m_dialog->GetDlgItemText(IDC_MESSAGE), wantMessages);
  if (month != 0)
    QCOMPARE(Field(IDC_DECLINATION)->text(), Engine(engineYear, month, 116.3, 39.9).declination);
}

void KelvorDlgTest::twoPressesShowTheSameMessagesNotAnAccumulation() {
  const ScopedClockOverride clock({2024, 7});
  Open();
  Press();
  const QString first = m_dialog->GetDlgItemText(IDC_MESSAGE);
  Press();
  QCOMPARE(first, kYearMessage);
  QCOMPARE(m_dialog->GetDlgItemText(IDC_MESSAGE), first);
  QCOMPARE(Pane()->toPlainText(),
           QStringLiteral("Error:the Year out of range 2010-2015,set default 2010.\n"));
}

void KelvorDlgTest::aboutBoxOpensFromTheButtonTheMenuItemAndItsCommands_data() {
  QTest::addColumn<QString>("opener");
  QTest::newRow("button 1007") << "button";
  QTest::newRow("context menu item") << "menu";
  QTest::newRow("command 0x0010") << "0x0010";
  QTest::newRow("command 0x001F") << "0x001F";
}

void KelvorDlgTest::aboutBoxOpensFromTheButtonTheMenuItemAndItsCommands() {
  QFETCH(QString, opener);
  Open();
  Field(IDC_LONGITUDE)->setText(QStringLiteral("116.30"));

  QStringList seen;  // what the open box showed, checked after it has closed
  WhenModal([&](QWidget* modal) {
    auto* about = qobject_cast<CAboutDlg*>(modal);
    if (about == nullptr) return;
    seen << about->windowTitle();
    const QLabel* version = nullptr;
    for (const QLabel* label : about->findChildren<QLabel*>(QStringLiteral("-1")))
      if (!label->text().isEmpty()) version = label;  // the other unnamed label is the icon
    if (version == nullptr) return;
    seen << version->text();
    seen << (TextColour(about->GetDlgItem(IDC_LEGAL_NOTICE)) == kBlue ? "notice blue"
                                                                      : "notice not blue");
    seen << (TextColour(about->GetDlgItem(IDC_CONTACT)) == kBlue ? "contact blue"
                                                                 : "contact not blue");
    seen << (TextColour(version) == kBlue ? "version blue" : "version plain");
    const QWidget* link = about->GetDlgItem(IDC_DOC_LINK);
    seen << (TextColour(link) == link->palette().color(QPalette::Link) ? "link colour"
                                                                       : "link recoloured");
    seen << (about->focusWidget() == about->GetDlgItem(IDOK) ? "focus on OK" : "focus elsewhere");
    QTest::keyClick(about->focusWidget(), Qt::Key_Return);  // Enter closes it through OK
  });

  if (opener == "button") {
    qobject_cast<QPushButton*>(m_dialog->GetDlgItem(IDC_ABOUT))->click();
  } else if (opener == "menu") {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            m_dialog->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(m_dialog.get(), &event);
    QMenu* menu = m_dialog->findChild<QMenu*>();
    QVERIFY(menu != nullptr && menu->isVisible());
    QAction* item = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("关于 Kelvor(&A)...")) item = action;
    QVERIFY(item != nullptr);
    menu->hide();
    item->trigger();
  } else {
    m_dialog->SendSysCommand(opener.toUInt(nullptr, 16));
  }

  QCOMPARE(seen, (QStringList{QStringLiteral("关于 Ostrin[2010-2015]磁偏角计算器"),
                              QStringLiteral("Ostrin[2010-2015] 1.0 版"), "notice blue",
                              "contact blue", "version plain", "link colour", "focus on OK"}));
  QVERIFY(m_dialog->isVisible());
  QCOMPARE(Field(IDC_LONGITUDE)->text(), QStringLiteral("116.30"));
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void KelvorDlgTest::withoutString101TheMenuStaysEmpty() {
  RegisterKelvorResources();
  const QString text = LoadString(IDS_ABOUTBOX);
  AppResources().RemoveString(IDS_ABOUTBOX);
  const auto restore = qScopeGuard([&] { AppResources().AddString(IDS_ABOUTBOX, text); });
  Open();
  QVERIFY(m_dialog->GetSystemMenu()->Menu()->actions().isEmpty());
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          m_dialog->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(m_dialog.get(), &event);
  QVERIFY(!m_dialog->GetSystemMenu()->Menu()->isVisible());
}

// The link names the documentation that exists where the program runs from: here, the build
// tree's own copy in share/doc/kelvor beside bin/. The engine's byte-order message names the same
// file as a file: URL.
void KelvorDlgTest::aboutLinkOpensTheAddressItShows() {
  UrlRecorder opened;
  CAboutDlg about;
  about.Create();
  about.show();
  QWidget* link = about.GetDlgItem(IDC_DOC_LINK);
  const QString address = about.GetDlgItemText(IDC_DOC_LINK);
  QCOMPARE(address, DocumentationAddress());
  const QFileInfo readme(address);
  QVERIFY2(readme.isFile(), qPrintable(address));
  QCOMPARE(readme.canonicalFilePath(), QFileInfo(QString::fromStdString(GetModuleDirectory()) +
                                                 QStringLiteral("../share/doc/kelvor/README.md"))
                                           .canonicalFilePath());
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, link->height() / 2));
  link->setFocus();
  QTest::keyClick(link, Qt::Key_Return);  // opens again, and does not close the box

  const QUrl want = QUrl::fromLocalFile(address);
  QCOMPARE(opened.urls, (QList<QUrl>{want, want}));
  QVERIFY(about.isVisible());

  const QStringList lines =
      QString::fromStdString(CWMMCalculator::WMM_ErrorText(22)).split(QStringLiteral("\r\n"));
  const QString prefix =
      QStringLiteral("Please download this file from the Kelvor documentation at ");
  QVERIFY(lines.size() == 4 && lines[1].startsWith(prefix) &&
          lines[1].endsWith(QStringLiteral(". ")));
  const QString named = lines[1].mid(prefix.size()).chopped(2);
  QCOMPARE(QUrl(named, QUrl::StrictMode).toLocalFile(), address);
}

// The application object runs the main dialog as its main window; an about box opened from it is
// owned by it (modal over it) and closing the main dialog ends InitInstance with false.
void KelvorDlgTest::initInstanceRunsTheMainDialogAndEndsWithIt() {
  const QString organisation = QCoreApplication::organizationName();
  const auto restore = qScopeGuard([&] { QCoreApplication::setOrganizationName(organisation); });
  CKelvorApp app;
  QString mainWindow;
  bool aboutOwnedByMain = false;
  WhenModal([&](QWidget* main) {
    mainWindow = app.MainWindow() == main ? main->objectName() : QString();
    WhenModal([&, main](QWidget* about) {
      aboutOwnedByMain = qobject_cast<CAboutDlg*>(about) != nullptr &&
                         about->parentWidget() == main && about->isModal();
      QTest::keyClick(about, Qt::Key_Escape);
    });
    qobject_cast<QPushButton*>(main->findChild<QWidget*>(QStringLiteral("1007")))->click();
    QTest::keyClick(main, Qt::Key_Escape);
  });
  QCOMPARE(app.InitInstance(), false);
  QCOMPARE(mainWindow, QStringLiteral("102"));
  QVERIFY(aboutOwnedByMain);
  QCOMPARE(app.MainWindow(), nullptr);
  QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("应用程序向导生成的本地应用程序"));
}

QTEST_MAIN(KelvorDlgTest)
#include "kelvor_dlg_test.moc"
