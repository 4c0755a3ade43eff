// Replays the inputs that once failed the number-exchange fuzz target, with the checks the target
// makes (fuzz/double_text_properties.h), and shows the fault each one found as a plain case.
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cfloat>
#include <cmath>
#include <optional>

#include "double_text_properties.h"
#include "platform/number_text.h"

using namespace kelvor::platform;

class FuzzRegressionsTest : public QObject {
  Q_OBJECT

 private slots:
  void inputsKeepTheRoundTrip_data();
  void inputsKeepTheRoundTrip();
  void valuesNearTheLargestDoubleAreWrittenSoTheyReadBackFinite_data();
  void valuesNearTheLargestDoubleAreWrittenSoTheyReadBackFinite();
};

void FuzzRegressionsTest::inputsKeepTheRoundTrip_data() {
  QTest::addColumn<QString>("path");
  const QDir dir(QStringLiteral(KELVOR_FUZZ_REGRESSIONS_DIR "/double_text"));
  const QStringList names = dir.entryList(QDir::Files, QDir::Name);
  QVERIFY(!names.isEmpty());
  for (const QString& name : names) QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

void FuzzRegressionsTest::inputsKeepTheRoundTrip() {
  QFETCH(QString, path);
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const std::string broken =
      kelvor::fuzz::CheckDoubleText(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size()));
  QCOMPARE(QString::fromStdString(broken), QString());
}

// Found by fuzz_double_text: rounded to nearest, DBL_MAX (1.7976931348623157e308) was written
// "1.79769313486232e+308", which is above it and read back as infinity. Expected texts: the
// values' digits cut (not rounded) at the precision.
void FuzzRegressionsTest::valuesNearTheLargestDoubleAreWrittenSoTheyReadBackFinite_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<int>("precision");
  QTest::addColumn<QString>("want");
  QTest::newRow("largest double") << DBL_MAX << 15 << "1.79769313486231e+308";
  QTest::newRow("its negative") << -DBL_MAX << 15 << "-1.79769313486231e+308";
  QTest::newRow("one step below it")
      << std::nextafter(DBL_MAX, 0.0) << 15 << "1.79769313486231e+308";
  QTest::newRow("one digit") << 1.77e308 << 1 << "1e+308";
  // Texts that do not overflow keep their ordinary rounding.
  QTest::newRow("rounds down anyway") << 1.7976931348623e308 << 15 << "1.7976931348623e+308";
  QTest::newRow("rounds up below the limit") << 1.6e307 << 1 << "2e+307";
  QTest::newRow("ordinary value rounds up") << 0.129 << 2 << "0.13";
}

void FuzzRegressionsTest::valuesNearTheLargestDoubleAreWrittenSoTheyReadBackFinite() {
  QFETCH(double, value);
  QFETCH(int, precision);
  QFETCH(QString, want);
  QCOMPARE(FormatDouble(value, precision), want);
  const std::optional<double> back = ParseDouble(want);
  QVERIFY(back.has_value());
  QVERIFY(std::isfinite(*back));
}

QTEST_APPLESS_MAIN(FuzzRegressionsTest)
#include "fuzz_regressions_test.moc"
