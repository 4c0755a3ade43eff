// The platform layer under Qt Test, offscreen: number conversions, data exchange, the dialog's
// keyboard rules, modal runs, control colours, dialog units, links, message boxes, the clock and
// the application object.
#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/clock.h"
#include "platform/controls.h"
#include "platform/data_exchange.h"
#include "platform/dialog.h"
#include "platform/link.h"
#include "platform/message_box.h"

using namespace kelvor::platform;

namespace {

// Dialog tests build a ProbeDialog from ProbeTemplate(), feed it key presses, clicks or direct
// calls, and compare what the probe recorded with the expected values, which often come as rows
// from the matching _data function. Message box handler, URL handlers, clock, font, locale and
// organisation name are process-wide, so tests that change them do so through scoped objects or
// scope guards, which put them back even when a failed QCOMPARE returns early. DoModal() and
// ShowMessageBox() block in a nested event loop, so the steps that drive and close the window have
// to be queued with WhenModal() beforehand.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const QString kPrompt = QStringLiteral("请输入一个数字。");

// Answers every message box with OK and keeps the requests.
class MessageBoxRecorder {
 public:
  // The handler captures this, so a recorder has to stay at one address while installed.
  // m_requests is declared before m_previous and is therefore constructed before this initialiser
  // installs a handler that writes to it.
  MessageBoxRecorder()
      : m_previous(SetMessageBoxHandler([this](const MessageBoxRequest& request) {
          m_requests.push_back(request);
          return IDOK;
        })) {}
  // Puts back the handler that was active at construction. Recorders therefore have to be
  // destroyed in reverse order of creation, which nested scopes give.
  ~MessageBoxRecorder() { SetMessageBoxHandler(std::move(m_previous)); }
  const std::vector<MessageBoxRequest>& Requests() const { return m_requests; }

 private:
  std::vector<MessageBoxRequest> m_requests;
  MessageBoxHandler m_previous;
};

// The rectangle is x, y, width, height in dialog units, not pixels; MapDialogRect() turns it into
// pixels once the base units are known.
ControlTemplate Control(int id, ControlKind kind, const QString& text, QRect rect,
                        std::uint32_t style) {
  ControlTemplate control;
  control.id = id;
  control.kind = kind;
  control.text = text;
  control.rect = rect;
  control.style = style;
  return control;
}

constexpr std::uint32_t kEdit = kBorder | kTabStop | kAutoHScroll;
constexpr std::uint32_t kPane =
    kBorder | kVScroll | kTabStop | kMultiLine | kAutoVScroll | kReadOnly | kWantReturn;
// Serves as both the link's text and its address. The file need not exist, because the tests that
// activate the link catch the URL in a UrlRecorder.
const QString kProbeLink = QStringLiteral("/tmp/kelvor-probe/README.md");

// Default button 1, a second button 1007, three number fields, a read-only message pane and a
// link: the controls whose behaviour the layer decides.
DialogTemplate ProbeTemplate() {
  DialogTemplate probe;
  probe.id = 900;
  probe.caption = QStringLiteral("probe");
  probe.rect = QRect(0, 0, 200, 110);
  // The rectangles have to lie within 200 by 110 units, since the geometry test checks that the
  // dialog contains the controls it looks up: the pane ends at 7 + 186 = 193 across, the link at
  // 92 + 11 = 103 down. The label carries the shared id IDC_STATIC, so tests do not look it up by
  // id.
  probe.controls = {
      Control(IDOK, ControlKind::PushButton, "OK", {140, 7, 50, 14}, kTabStop | kDefault),
      Control(1007, ControlKind::PushButton, "Other", {140, 25, 50, 14}, kTabStop),
      Control(IDC_STATIC, ControlKind::Label, "Value:", {7, 7, 30, 8}, kGroup),
      Control(1000, ControlKind::Edit, "", {40, 7, 90, 12}, kEdit),
      Control(1001, ControlKind::Edit, "", {40, 25, 90, 12}, kEdit),
      Control(1002, ControlKind::Edit, "", {40, 43, 90, 12}, kEdit),
      Control(1003, ControlKind::Edit, "", {7, 62, 186, 24}, kPane),
      Control(1008, ControlKind::Link, kProbeLink, {7, 92, 186, 11}, kTabStop),
  };
  return probe;
}

// Records the commands and system commands that reach the dialog, and lets a test choose through
// its public fields whether a command is swallowed, passed to the base or made to throw.
class ProbeDialog : public Dialog {
 public:
  explicit ProbeDialog(DialogTemplate probe = ProbeTemplate()) : Dialog(std::move(probe)) {}

  // 9 marks a member that was not loaded: no row of the loading test types a 9, so finding it
  // afterwards proves that the exchange did not reach the field. The text member uses "unchanged"
  // in the same way.
  double first = 9, second = 9, third = 9;
  QString text = QStringLiteral("unchanged");
  std::vector<int> commands;
  std::vector<unsigned> sysCommands;
  bool baseCommands = false;  // commands also go to the base (IDOK ends the dialog)
  // 0 is the id of no control in the template, so nothing throws unless a test sets it.
  int throwOn = 0;            // the command whose handler throws
  std::optional<QColor> paneColour;

 protected:
  // The same list serves both directions: UpdateData(true) reads the controls into the members,
  // UpdateData(false) writes them out. The order matters, because a field without a number stops
  // the exchange; the text comes last and so stays unread after any bad number.
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, 1000, first);
    DDX_Text(dx, 1001, second);
    DDX_Text(dx, 1002, third);
    DDX_Text(dx, 1003, text);
  }
  bool OnCommand(int id) override {
    // Recorded before the throw and before the base runs, so a command that fails or ends the
    // dialog still appears in the list.
    commands.push_back(id);
    if (id == throwOn) throw std::runtime_error("probe failure");
    // Returning true without calling the base reports the command as handled, which keeps IDOK
    // from ending the run.
    return baseCommands ? Dialog::OnCommand(id) : true;
  }
  void OnSysCommand(unsigned command, std::uintptr_t param) override {
    sysCommands.push_back(command);
    // Passed on after recording; without the base call, SC_CLOSE would be noted here but would not
    // get the base's handling.
    Dialog::OnSysCommand(command, param);
  }
  QBrush OnCtlColor(ControlColor& dc, QWidget* control, CtlColor kind) override {
    // The base runs first so that its colours are in place before the pane's text colour replaces
    // one of them. Its brush is returned unchanged, so paneColour affects text and not background.
    const QBrush brush = Dialog::OnCtlColor(dc, control, kind);
    if (ControlId(control) == 1003 && paneColour) dc.SetTextColor(*paneColour);
    return brush;
  }
};

// Runs check() once the modal widget of the nested event loop is up; gives up after ~30 s (a
// first run on a fresh machine may build the font cache before the first dialog shows).
void WhenModal(std::function<void(QWidget*)> check, int triesLeft = 3000) {
  // Returns at once and polls from the event loop, re-arming a 10 ms timer for each retry; 3000
  // retries make up the 30 seconds. The lambda is mutable so that check can be moved into the next
  // attempt instead of copied. Whatever check captures by reference has to outlive the modal run.
  QTimer::singleShot(10, [check = std::move(check), triesLeft]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    // A modal widget can be registered before it is on screen, so visibility is tested too;
    // otherwise key presses could arrive too early.
    if (modal != nullptr && modal->isVisible())
      check(modal);
    else if (triesLeft > 0)
      WhenModal(std::move(check), triesLeft - 1);
  });
}

// Counts InitInstance() calls and returns false, since there is no main window for an event loop
// to serve.
class ProbeApp : public Application {
 public:
  int runs = 0;
  bool InitInstance() override {
    ++runs;
    SetRegistryKey(QStringLiteral("probe key"));
    return false;
  }
};

}  // namespace

// Collects the addresses QDesktopServices::openUrl() hands to the desktop.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  explicit UrlRecorder(const QStringList& schemes) : m_schemes(schemes) {
    // QDesktopServices calls the handler by name, so Open has to remain a slot taking one QUrl.
    // Only the listed schemes are caught; a test has to list each scheme it may open, or the
    // address would go to the real desktop.
    for (const QString& scheme : m_schemes) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~UrlRecorder() override {
    // Unsetting returns the scheme to the desktop's default handling and does not bring back an
    // earlier handler, so two recorders for one scheme should not overlap.
    for (const QString& scheme : m_schemes) QDesktopServices::unsetUrlHandler(scheme);
  }
  QList<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls << url; }

 private:
  QStringList m_schemes;
};

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// supply rows to its namesake. The class has no members, so each test sets up its own objects and
// none relies on an earlier one.
class PlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void parseDoubleReadsTheLeadingNumberLikeScanfLf_data();
  void parseDoubleReadsTheLeadingNumberLikeScanfLf();
  void formatDoubleWritesFifteenSignificantDigits_data();
  void formatDoubleWritesFifteenSignificantDigits();
  void conversionsIgnoreTheProcessLocale();
  void loadingStopsAtTheFirstFieldWithoutANumber_data();
  void loadingStopsAtTheFirstFieldWithoutANumber();
  void writingShowsFifteenDigitsAndTheStringUnchanged();
  void enterRunsTheDefaultButtonUnlessTheFocusedControlTakesIt_data();
  void enterRunsTheDefaultButtonUnlessTheFocusedControlTakesIt();
  void escapeAndTheCloseBoxCancelAModalRun_data();
  void escapeAndTheCloseBoxCancelAModalRun();
  void baseOkEndsTheRunOnlyWhenEveryFieldHoldsANumber();
  void handlerExceptionsStopAtTheDialog();
  void controlColoursComeFromOnCtlColor();
  void mulDivRoundsHalvesAwayFromZero_data();
  void mulDivRoundsHalvesAwayFromZero();
  void templateGeometryScalesWithTheFont();
  void textWiderThanItsRectangleRaisesTheUnits_data();
  void textWiderThanItsRectangleRaisesTheUnits();
  void openLinkHandsTheAddressToTheDesktop_data();
  void openLinkHandsTheAddressToTheDesktop();
  void linkOpensOnClickAndEnterButNotSpace();
  void realMessageBoxShowsTheRequestAndMapsTheAnswer_data();
  void realMessageBoxShowsTheRequestAndMapsTheAnswer();
  void clockReadsTheLocalYearAndMonthUnlessOverridden();
  void applicationRunsInitInstanceOnce();
};

// Expected values: the C standard's rules for "%lf" (C17 7.21.6.2 with the subject sequence of
// strtod, 7.22.1.3), as glibc's sscanf applies them (checked with a C program). The decimal point
// is '.', never the locale's.
void PlatformTest::parseDoubleReadsTheLeadingNumberLikeScanfLf_data() {
  // Column names and types have to match the QFETCH lines of the test exactly; a mismatch shows up
  // at run time, not when compiling. Rows with isNumber false carry 0.0 as a filler that is not
  // compared.
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("isNumber");
  QTest::addColumn<double>("want");

  QTest::newRow("plain, trailing zero") << "116.30" << true << 116.3;
  QTest::newRow("leading blank and tab skipped") << " \t12.5" << true << 12.5;
  QTest::newRow("trailing letters ignored") << "12abc" << true << 12.0;
  QTest::newRow("exponent") << "1e3" << true << 1000.0;
  // The longest numeric prefix is +.5e-1, that is 0.5 times 10 to the power -1 = 0.05; the x is
  // left over.
  QTest::newRow("sign, bare fraction, text after") << " +.5e-1x" << true << 0.05;
  QTest::newRow("negative zero") << "-0" << true << -0.0;
  QTest::newRow("second point ends the number") << "1.5.3" << true << 1.5;
  QTest::newRow("comma is not a decimal point") << "1,5" << true << 1.0;
  QTest::newRow("exponent without digits is left over") << "1e+" << true << 1.0;
  QTest::newRow("hexadecimal") << "0x10" << true << 16.0;
  // The exponent after p is a power of two: 1 * 2^3 = 8.
  QTest::newRow("hexadecimal with binary exponent") << "0x1p3" << true << 8.0;
  QTest::newRow("infinity, any case") << "INFINITY" << true << kInf;
  QTest::newRow("nan") << "nan" << true << kNaN;
  QTest::newRow("overflow is infinity") << "1e400" << true << kInf;
  QTest::newRow("underflow is zero") << "1e-400" << true << 0.0;
  QTest::newRow("empty") << "" << false << 0.0;
  QTest::newRow("blanks only") << "   " << false << 0.0;
  QTest::newRow("letters") << "abc" << false << 0.0;
  QTest::newRow("sign alone") << "-" << false << 0.0;
  QTest::newRow("point alone") << "." << false << 0.0;
  // Differs from the 1e+ row: once 0x has been read a hex digit has to follow, so the result is a
  // failure and not 0 from the leading digit.
  QTest::newRow("0x without hex digits") << "0x" << false << 0.0;
  QTest::newRow("blank between sign and digits") << "- 5" << false << 0.0;
  QTest::newRow("full-width digits") << QStringLiteral("１２") << false << 0.0;
  QTest::newRow("no-break space is not a blank") << QStringLiteral("\u00A05") << false << 0.0;
}

void PlatformTest::parseDoubleReadsTheLeadingNumberLikeScanfLf() {
  QFETCH(QString, text);
  QFETCH(bool, isNumber);
  QFETCH(double, want);
  const std::optional<double> got = ParseDouble(text);
  // Has to come before the dereferences below: if the optional is unexpectedly empty, QCOMPARE
  // returns from the test here.
  QCOMPARE(got.has_value(), isNumber);
  if (!isNumber) return;
  // NaN is unequal to itself, so it is tested by kind and not by value.
  if (std::isnan(want)) {
    QVERIFY(std::isnan(*got));
  } else {
    QCOMPARE(*got, want);
    // -0.0 == 0.0 is true, so the comparison above cannot tell the negative zero row from a plain
    // zero; the sign bit can.
    QCOMPARE(std::signbit(*got), std::signbit(want));
  }
}

// Expected values: "%.15g" by hand from C17 7.21.6.1 (exponent form when the exponent is below
// -4 or at least 15, at least two exponent digits, trailing zeros removed).
void PlatformTest::formatDoubleWritesFifteenSignificantDigits_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<QString>("want");

  QTest::newRow("trailing zero dropped") << 116.30 << "116.3";
  // The decimal exponent is -5, below the limit of -4, so the exponent form applies. The next row
  // has exponent -4 and stays fixed.
  QTest::newRow("small: exponent form") << 1e-5 << "1e-05";
  QTest::newRow("0.0001 stays fixed") << 0.0001 << "0.0001";
  // Fifteen digits leave 1.23456789012345 followed by 678, which rounds the last kept digit up to
  // 6.
  QTest::newRow("18 digits rounded to 15") << 123456789012345678.0 << "1.23456789012346e+17";
  QTest::newRow("15 digits stay fixed") << 123456789012345.0 << "123456789012345";
  // The exponent 15 equals the precision and so forces the exponent form; the row above has
  // exponent 14 and just stays fixed.
  QTest::newRow("1e15 needs the exponent") << 1e15 << "1e+15";
  // The sum is stored as roughly 0.30000000000000004. Its first difference from 0.3 lies beyond
  // the 15th digit, and the zeros left after rounding are dropped.
  QTest::newRow("binary noise hidden") << 0.1 + 0.2 << "0.3";
  QTest::newRow("no thousands separators") << 1234567.0 << "1234567";
  QTest::newRow("a declination") << -6.4125197100195 << "-6.4125197100195";
  QTest::newRow("zero") << 0.0 << "0";
  QTest::newRow("negative zero") << -0.0 << "-0";
  QTest::newRow("nan") << kNaN << "nan";
  QTest::newRow("negative infinity") << -kInf << "-inf";
}

void PlatformTest::formatDoubleWritesFifteenSignificantDigits() {
  QFETCH(double, value);
  QFETCH(QString, want);
  QCOMPARE(FormatDouble(value, 15), want);
}

// Qt sets the process locale from the environment; in a German locale a plain sscanf would read
// "116.3" as 116. The conversions must stay with '.'.
void PlatformTest::conversionsIgnoreTheProcessLocale() {
  QTemporaryDir locales;
  QVERIFY(locales.isValid());
  // execute() waits for the tool and returns its exit code, or a negative number if it cannot
  // start, so testing for 0 also covers a machine without localedef.
  const int built =
      QProcess::execute(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                         QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
  // A null array means the variable was unset, which the guard tells apart from set but empty.
  const QByteArray previousPath = qgetenv("LOCPATH");
  // glibc looks for locales in LOCPATH, so it has to be set before setlocale() runs.
  qputenv("LOCPATH", locales.path().toLocal8Bit());
  const bool switched = built == 0 && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // Created before the skip below, because QSKIP returns from the function and the locale and
  // environment have to be restored on that path too.
  const auto restore = qScopeGuard([&] {
    std::setlocale(LC_NUMERIC, "C");
    if (previousPath.isNull())
      qunsetenv("LOCPATH");
    else
      qputenv("LOCPATH", previousPath);
  });
  if (!switched) QSKIP("no German locale can be built here (Debian package locales)");
  char check[16];
  // Checks the switch with plain printf formatting; if the comma were not in force, the
  // comparisons below would pass without proving anything.
  std::snprintf(check, sizeof check, "%.1f", 1.5);
  QCOMPARE(QByteArray(check), QByteArray("1,5"));  // the locale really is in force

  QCOMPARE(ParseDouble(QStringLiteral("116.3")), std::optional<double>(116.3));
  // The comma ends the number, giving 116. A conversion that followed the German locale would
  // return 116.3 here.
  QCOMPARE(ParseDouble(QStringLiteral("116,3")), std::optional<double>(116.0));
  QCOMPARE(FormatDouble(116.3), QStringLiteral("116.3"));
}

void PlatformTest::loadingStopsAtTheFirstFieldWithoutANumber_data() {
  QTest::addColumn<QStringList>("texts");   // fields 1000, 1001, 1002
  QTest::addColumn<int>("badId");           // 0: every field holds a number
  QTest::addColumn<QList<double>>("want");  // the three members afterwards (9: not loaded)

  QTest::newRow("all numbers, text after them ignored")
      << QStringList{" 12.5", "1e3", "12abc"} << 0 << QList<double>{12.5, 1000, 12};
  QTest::newRow("first field letters: nothing loaded")
      << QStringList{"abc", "45", "7"} << 1000 << QList<double>{9, 9, 9};
  QTest::newRow("second field empty: the first is loaded")
      << QStringList{"1", "", "7"} << 1001 << QList<double>{1, 9, 9};
  QTest::newRow("third field blanks only")
      << QStringList{"1", "2", "   "} << 1002 << QList<double>{1, 2, 9};
}

void PlatformTest::loadingStopsAtTheFirstFieldWithoutANumber() {
  QFETCH(QStringList, texts);
  QFETCH(int, badId);
  QFETCH(QList<double>, want);

  MessageBoxRecorder boxes;
  ProbeDialog dialog;
  // Creates the controls without showing the dialog; the SetDlgItemText() calls below need them to
  // exist.
  dialog.Create();
  for (int i = 0; i < 3; ++i) dialog.SetDlgItemText(1000 + i, texts[i]);
  dialog.SetDlgItemText(1003, QStringLiteral("pane\r\n"));

  QCOMPARE(dialog.UpdateData(true), badId == 0);
  // Traced for the row "1", "", "7": 1000 loads 1, 1001 is empty and stops the exchange, and the 7
  // in 1002 is not read, so the members are 1, 9, 9.
  QCOMPARE(QList<double>({dialog.first, dialog.second, dialog.third}), want);
  // The string after the bad field is not read either.
  QCOMPARE(dialog.text, badId == 0 ? QStringLiteral("pane\r\n") : QStringLiteral("unchanged"));

  if (badId == 0) {
    QCOMPARE(boxes.Requests().size(), 0u);
    return;
  }
  QCOMPARE(boxes.Requests().size(), 1u);
  const MessageBoxRequest& prompt = boxes.Requests().front();
  QCOMPARE(prompt.text, kPrompt);
  QCOMPARE(prompt.caption, QStringLiteral("platform_tests"));  // the executable's name
  QCOMPARE(prompt.icon, MessageIcon::Exclamation);
  QCOMPARE(prompt.buttons, MessageButtons::Ok);
  auto* bad = qobject_cast<QLineEdit*>(dialog.GetDlgItem(badId));
  // focusWidget() gives the child that focus was last set on, so it works although this dialog is
  // not shown; hasFocus() would need an active window.
  QCOMPARE(dialog.focusWidget(), bad);
  // The whole entry is selected, so that typing replaces it. For the empty field both sides are
  // empty strings.
  QCOMPARE(bad->selectedText(), bad->text());
}

void PlatformTest::writingShowsFifteenDigitsAndTheStringUnchanged() {
  ProbeDialog dialog;
  dialog.Create();
  dialog.first = 116.30;
  dialog.second = 1e-5;
  dialog.third = 123456789012345678.0;
  const QString lines = QStringLiteral("Error:one.\r\nError:two.\r\n");
  dialog.text = lines;
  dialog.UpdateData(false);

  QCOMPARE(dialog.GetDlgItemText(1000), QStringLiteral("116.3"));
  QCOMPARE(dialog.GetDlgItemText(1001), QStringLiteral("1e-05"));
  QCOMPARE(dialog.GetDlgItemText(1002), QStringLiteral("1.23456789012346e+17"));
  // The pane shows one line per "\r\n" and gives the text back exactly.
  auto* pane = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(1003));
  QCOMPARE(pane->toPlainText(), QStringLiteral("Error:one.\nError:two.\n"));
  // Cleared first, so that the comparison below can succeed only if the text really came back from
  // the pane, where the line ends are held as a bare \n.
  dialog.text.clear();
  QVERIFY(dialog.UpdateData(true));
  QCOMPARE(dialog.text, lines);
}

void PlatformTest::enterRunsTheDefaultButtonUnlessTheFocusedControlTakesIt_data() {
  QTest::addColumn<int>("focusId");
  QTest::addColumn<QList<int>>("wantCommands");

  QTest::newRow("first field") << 1000 << QList<int>{IDOK};
  QTest::newRow("last field") << 1002 << QList<int>{IDOK};
  QTest::newRow("default button") << int(IDOK) << QList<int>{IDOK};
  QTest::newRow("another push button runs itself") << 1007 << QList<int>{1007};
  QTest::newRow("read-only pane takes Enter") << 1003 << QList<int>{};
  QTest::newRow("link takes Enter") << 1008 << QList<int>{};
}

void PlatformTest::enterRunsTheDefaultButtonUnlessTheFocusedControlTakesIt() {
  QFETCH(int, focusId);
  QFETCH(QList<int>, wantCommands);

  UrlRecorder opened({QStringLiteral("file")});  // the link opens on Enter; keep it here
  ProbeDialog dialog;
  dialog.Create();
  dialog.show();
  QWidget* target = dialog.GetDlgItem(focusId);
  target->setFocus();
  QTest::keyClick(target, Qt::Key_Return);

  // Exact equality also rules out a second command: Enter on button 1007 has to run 1007 alone,
  // without the default button as well.
  QCOMPARE(QList<int>(dialog.commands.begin(), dialog.commands.end()), wantCommands);
  QVERIFY(dialog.isVisible());
}

void PlatformTest::escapeAndTheCloseBoxCancelAModalRun_data() {
  QTest::addColumn<bool>("closeBox");
  QTest::newRow("escape") << false;
  QTest::newRow("close box") << true;
}

void PlatformTest::escapeAndTheCloseBoxCancelAModalRun() {
  QFETCH(bool, closeBox);
  ProbeDialog dialog;
  bool checked = false;
  // Queued before DoModal(), which does not return until this callback has closed the dialog.
  WhenModal([&](QWidget* modal) {
    checked = modal == &dialog;
    // Enter runs the (recording) default command and leaves the run going.
    QTest::keyClick(dialog.GetDlgItem(1000), Qt::Key_Return);
    checked = checked && dialog.isVisible();
    if (closeBox)
      dialog.close();
    else
      QTest::keyClick(dialog.GetDlgItem(1000), Qt::Key_Escape);
  });
  QCOMPARE(dialog.DoModal(), IDCANCEL);
  QVERIFY(checked);
  // The Enter press accounts for the one entry; neither Escape nor the close box is expected to
  // arrive as a command. The two differ below: closing sends SC_CLOSE, Escape sends no system
  // command.
  QCOMPARE(dialog.commands, std::vector<int>{IDOK});
  QCOMPARE(dialog.sysCommands,
           closeBox ? std::vector<unsigned>{SC_CLOSE} : std::vector<unsigned>{});
}

void PlatformTest::baseOkEndsTheRunOnlyWhenEveryFieldHoldsANumber() {
  MessageBoxRecorder boxes;
  ProbeDialog dialog;
  dialog.baseCommands = true;
  bool stayedOpen = false;
  WhenModal([&](QWidget*) {
    dialog.SetDlgItemText(1000, QStringLiteral("1"));
    dialog.SetDlgItemText(1001, QStringLiteral("2"));
    // The x makes the load fail at the third field: the prompt is answered by the recorder, and
    // IDOK has to leave the run going. The corrected 3 lets the second Enter end it.
    dialog.SetDlgItemText(1002, QStringLiteral("x"));
    QTest::keyClick(dialog.GetDlgItem(1000), Qt::Key_Return);
    stayedOpen = dialog.isVisible() && boxes.Requests().size() == 1;
    dialog.SetDlgItemText(1002, QStringLiteral("3"));
    QTest::keyClick(dialog.GetDlgItem(1002), Qt::Key_Return);
  });
  QCOMPARE(dialog.DoModal(), IDOK);
  QVERIFY(stayedOpen);
  QCOMPARE(boxes.Requests().size(), 1u);
  // The failed first attempt had already loaded 1 and 2; the third member gets its 3 from the
  // second attempt.
  QCOMPARE(QList<double>({dialog.first, dialog.second, dialog.third}), QList<double>({1, 2, 3}));
}

void PlatformTest::handlerExceptionsStopAtTheDialog() {
  ProbeDialog dialog;
  dialog.throwOn = 1007;
  dialog.Create();
  dialog.show();
  // Silences the message and also requires it: the test fails if no critical message matching this
  // pattern is logged.
  QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("probe failure")));
  qobject_cast<QPushButton*>(dialog.GetDlgItem(1007))->click();
  // A second command after the exception shows that the dialog still dispatches. 1007 is in the
  // list as well because the probe records before it throws.
  qobject_cast<QPushButton*>(dialog.GetDlgItem(IDOK))->click();
  QCOMPARE(dialog.commands, (std::vector<int>{1007, IDOK}));
  QVERIFY(dialog.isVisible());
}

void PlatformTest::controlColoursComeFromOnCtlColor() {
  const QColor green(0, 128, 0);
  ProbeDialog plain;
  plain.Create();
  ProbeDialog coloured;
  // Set before Create(), since the palette is examined straight afterwards with no show or repaint
  // in between.
  coloured.paneColour = green;
  coloured.Create();

  const QPalette pane = coloured.GetDlgItem(1003)->palette();
  // Both groups are checked so that the text keeps its colour when the window loses activation.
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    QCOMPARE(pane.color(group, QPalette::Text), green);
    QCOMPARE(pane.color(group, QPalette::WindowText), green);
  }
  // Controls the handler leaves alone keep the colours of an uncoloured dialog.
  QCOMPARE(coloured.GetDlgItem(1000)->palette().color(QPalette::Text),
           plain.GetDlgItem(1000)->palette().color(QPalette::Text));
  QCOMPARE(plain.GetDlgItem(1003)->palette().color(QPalette::Text),
           plain.GetDlgItem(1000)->palette().color(QPalette::Text));
}

// Expected values by hand: a * b / c, halves rounded away from zero.
void PlatformTest::mulDivRoundsHalvesAwayFromZero_data() {
  QTest::addColumn<int>("a");
  QTest::addColumn<int>("b");
  QTest::addColumn<int>("c");
  QTest::addColumn<int>("want");
  QTest::newRow("115*7/4 = 201.25") << 115 << 7 << 4 << 201;
  QTest::newRow("50*7/4 = 87.5") << 50 << 7 << 4 << 88;
  QTest::newRow("13*14/8 = 22.75") << 13 << 14 << 8 << 23;
  QTest::newRow("14*15/8 = 26.25") << 14 << 15 << 8 << 26;
  // Separates the rounding rules: away from zero gives -2, whereas rounding halves upwards would
  // give -1.
  QTest::newRow("-1*6/4 = -1.5") << -1 << 6 << 4 << -2;
  QTest::newRow("0") << 0 << 7 << 4 << 0;
}

void PlatformTest::mulDivRoundsHalvesAwayFromZero() {
  QFETCH(int, a);
  QFETCH(int, b);
  QFETCH(int, c);
  QFETCH(int, want);
  QCOMPARE(MulDiv(a, b, c), want);
}

// The same template at two font sizes: the base units follow the font, every control is its
// template rectangle in those units, and the layout keeps its proportions.
void PlatformTest::templateGeometryScalesWithTheFont() {
  const QFont original = QApplication::font();
  const auto restore = qScopeGuard([&] { QApplication::setFont(original); });
  QFont font = original;
  // A pixel size makes 24 exactly twice 12 whatever the screen resolution, which the comparison of
  // the units relies on.
  font.setPixelSize(12);
  // The application font has to be set before the dialog is created, as each dialog is expected to
  // take its units from the font in force at that moment.
  QApplication::setFont(font);
  ProbeDialog small;
  small.Create();
  font.setPixelSize(24);
  QApplication::setFont(font);
  ProbeDialog large;
  large.Create();

  const DialogBaseUnits s = small.BaseUnits();
  const DialogBaseUnits l = large.BaseUnits();
  // Font metrics are rounded to whole pixels at each size, so doubling the font need not double
  // the units exactly; a difference of 2 is allowed.
  QVERIFY2(std::abs(l.x - 2 * s.x) <= 2 && std::abs(l.y - 2 * s.y) <= 2,
           qPrintable(QStringLiteral("units %1x%2 and %3x%4").arg(s.x).arg(s.y).arg(l.x).arg(l.y)));
  for (ProbeDialog* dialog : {&small, &large}) {
    const DialogBaseUnits units = dialog->BaseUnits();
    QCOMPARE(dialog->size(), MapDialogRect({0, 0, 200, 110}, units).size());
    for (const ControlTemplate& control : dialog->Template().controls) {
      // IDC_STATIC is shared by unnamed controls and does not identify one widget.
      if (control.id == IDC_STATIC) continue;
      const QWidget* widget = dialog->GetDlgItem(control.id);
      QCOMPARE(widget->geometry(), MapDialogRect(control.rect, units));
      QVERIFY(dialog->rect().contains(widget->geometry()));
    }
  }
}

void PlatformTest::textWiderThanItsRectangleRaisesTheUnits_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("long Latin label") << QStringLiteral("A label far wider than its ten units");
  QTest::newRow("Chinese in a fallback font") << QStringLiteral("磁偏角计算器：");
}

void PlatformTest::textWiderThanItsRectangleRaisesTheUnits() {
  QFETCH(QString, text);
  DialogTemplate narrow;
  narrow.id = 901;
  narrow.rect = QRect(0, 0, 100, 40);
  // Ten units are far too narrow for either text, so the units derived from the font alone cannot
  // fit it.
  narrow.controls = {Control(1005, ControlKind::Label, text, {7, 7, 10, 8}, 0)};
  Dialog dialog(narrow);
  dialog.Create();

  // A text layout measures the glyphs actually used, including those from a fallback font, whose
  // ascent and descent can exceed those of the dialog's own font.
  QTextLayout layout(text, dialog.font());
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  const QWidget* label = dialog.GetDlgItem(1005);
  // The natural width is fractional and the widget's is whole pixels, so the needed width is
  // rounded up.
  QVERIFY(label->width() >= std::ceil(line.naturalTextWidth()));
  QVERIFY(label->height() >= std::ceil(line.ascent() + line.descent()));
  // The units themselves have to grow, so that the whole dialog scales with the label and the
  // layout keeps its proportions.
  QVERIFY(dialog.BaseUnits().x > BaseUnitsOf(dialog.font()).x);
}

void PlatformTest::openLinkHandsTheAddressToTheDesktop_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("wantUrl");  // empty: refused, nothing handed on

  QTest::newRow("absolute path is a local file") << "/usr/share/doc/kelvor/README.md"
                                                 << "file:///usr/share/doc/kelvor/README.md";
  QTest::newRow("file url") << "file:///tmp/a.md"
                            << "file:///tmp/a.md";
  QTest::newRow("web address") << "https://example.org/kelvor"
                               << "https://example.org/kelvor";
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("relative path has no scheme") << "docs/README.md"
                                               << "";
  QTest::newRow("blank inside an url is invalid") << "https://exa mple.org"
                                                  << "";
}

void PlatformTest::openLinkHandsTheAddressToTheDesktop() {
  QFETCH(QString, address);
  QFETCH(QString, wantUrl);
  // https is caught as well, so that the web address row does not start a browser.
  UrlRecorder opened({QStringLiteral("file"), QStringLiteral("https")});
  QCOMPARE(OpenLink(address), !wantUrl.isEmpty());
  const QList<QUrl> want = wantUrl.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(wantUrl)};
  // Checked for refused addresses too: returning false is not enough, nothing may have been handed
  // on.
  QCOMPARE(opened.urls, want);
}

void PlatformTest::linkOpensOnClickAndEnterButNotSpace() {
  UrlRecorder opened({QStringLiteral("file")});
  ProbeDialog dialog;
  dialog.Create();
  dialog.show();
  QWidget* link = dialog.GetDlgItem(1008);
  QCOMPARE(ControlText(link), kProbeLink);
  const QUrl want = QUrl::fromLocalFile(kProbeLink);

  // Clicks 5 pixels from the left edge, because the link's text may be shorter than the widget.
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, link->height() / 2));
  QCOMPARE(opened.urls, QList<QUrl>{want});
  link->setFocus();
  QTest::keyClick(link, Qt::Key_Space);
  QCOMPARE(opened.urls.size(), 1);
  QTest::keyClick(link, Qt::Key_Return);
  QCOMPARE(opened.urls, (QList<QUrl>{want, want}));
  // Opening the link stays inside the control: neither click nor Enter may reach the dialog as a
  // command.
  QVERIFY(dialog.commands.empty());
}

void PlatformTest::realMessageBoxShowsTheRequestAndMapsTheAnswer_data() {
  QTest::addColumn<int>("buttons");
  QTest::addColumn<bool>("escape");  // close with Esc instead of OK or Yes
  QTest::addColumn<int>("want");
  QTest::newRow("OK box, OK") << int(MessageButtons::Ok) << false << IDOK;
  // With a single button, Escape counts as pressing it, so the answer is IDOK; the next row has a
  // Cancel button and gets IDCANCEL.
  QTest::newRow("OK box, Esc") << int(MessageButtons::Ok) << true << IDOK;
  QTest::newRow("OK/Cancel box, Esc") << int(MessageButtons::OkCancel) << true << IDCANCEL;
  QTest::newRow("Yes/No box, Yes") << int(MessageButtons::YesNo) << false << IDYES;
}

void PlatformTest::realMessageBoxShowsTheRequestAndMapsTheAnswer() {
  QFETCH(int, buttons);
  QFETCH(bool, escape);
  QFETCH(int, want);
  QString seenText, seenTitle;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    // Copied out while the box is open, because the comparisons run after ShowMessageBox() has
    // returned.
    seenText = box->text();
    seenTitle = box->windowTitle();
    seenIcon = box->icon();
    if (escape)
      QTest::keyClick(box, Qt::Key_Escape);
    else if (QAbstractButton* yes = box->button(QMessageBox::Yes))
      yes->click();
    else
      box->button(QMessageBox::Ok)->click();
  });
  // No recorder is installed in this test, so the real window opens and this call blocks until the
  // callback above answers it.
  const int answer = ShowMessageBox({nullptr, kPrompt, QStringLiteral("caption"),
                                     MessageIcon::Exclamation, MessageButtons(buttons)});
  QCOMPARE(answer, want);
  QCOMPARE(seenText, kPrompt);
  QCOMPARE(seenTitle, QStringLiteral("caption"));
  QCOMPARE(seenIcon, QMessageBox::Warning);
}

void PlatformTest::clockReadsTheLocalYearAndMonthUnlessOverridden() {
  const QDate today = QDate::currentDate();
  LocalYearMonth now = CurrentLocalYearMonth();
  QCOMPARE(now.year, today.year());
  QCOMPARE(now.month, today.month());
  {
    const ScopedClockOverride fixed({2024, 7});
    QCOMPARE(CurrentLocalYearMonth().year, 2024);
    {
      // Overrides nest: the inner one hides 2024/7 and its destructor brings that back, not the
      // real clock. Zeros have to pass through unaltered.
      const ScopedClockOverride failed({0, 0});
      QCOMPARE(CurrentLocalYearMonth().month, 0);
    }
    QCOMPARE(CurrentLocalYearMonth().month, 7);
  }
  now = CurrentLocalYearMonth();
  QCOMPARE(now.year, today.year());
}

void PlatformTest::applicationRunsInitInstanceOnce() {
  const QString organisation = QCoreApplication::organizationName();
  // SetRegistryKey() ends up in the organisation name, which belongs to the whole process, so it
  // is saved and restored.
  const auto restore = qScopeGuard([&] { QCoreApplication::setOrganizationName(organisation); });
  ProbeApp app;
  QCOMPARE(Application::Instance(), &app);
  int argc = 1;
  // A writable array, because argv holds pointers to non-const char; the list ends with a null
  // pointer as main's does.
  char name[] = "platform_tests";
  char* argv[] = {name, nullptr};
  QCOMPARE(RunApplication(argc, argv), 0);
  // The second call has to return 0 again without running InitInstance() again, which the count of
  // 1 below confirms.
  QCOMPARE(RunApplication(argc, argv), 0);
  QCOMPARE(app.runs, 1);
  QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("probe key"));
  QCOMPARE(AppName(), QStringLiteral("platform_tests"));
}

// Supplies main() with a QApplication, which the widgets here need. The moc output is included
// below because the Q_OBJECT classes are defined in this source and not in a header.
QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
