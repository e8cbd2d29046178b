/*
 * Tests SizeText, which turns a byte count into kilobytes with at most one decimal and a given or
 * locale separator, and ListedSize, which reads a size from a list line. The formatting table
 * fixes the rounding: half rounds up (1250 gives 1.3k), a zero integer or zero decimal is left out
 * (500 gives .5k, 2000 gives 2.k), and NaN and infinity print like zero. A loop compares SizeText
 * with SizeTextByDigits for every whole size below a million. The parsing table shows that reading
 * stops at the first character that is not a digit.
 */
#include "session/sizetext.h"

#include <QLocale>
#include <QTest>

#include <limits>

class SizeTextTest : public QObject {
    Q_OBJECT

private slots:
    void formatsSize_data();
    void formatsSize();
    void wholeSizesMatchTheDigitReading();
    void usesTheLocaleSeparator();
    void readsTheListedSize_data();
    void readsTheListedSize();
};

void SizeTextTest::formatsSize_data()
{
    QTest::addColumn<float>("size");
    QTest::addColumn<QString>("withPoint");
    QTest::addColumn<QString>("withComma");

    QTest::newRow("1234") << 1234.0f << "1.2k" << "1,2k";
    QTest::newRow("1250, half rounds up") << 1250.0f << "1.3k" << "1,3k";
    QTest::newRow("1050, inexact in binary") << 1050.0f << "1.1k" << "1,1k";
    QTest::newRow("500") << 500.0f << ".5k" << ",5k";
    // 960 is 0.96k, which rounds to 1.0; the zero decimal is dropped, leaving "1.k".
    QTest::newRow("960, carry into the integer") << 960.0f << "1.k" << "1,k";
    QTest::newRow("2000") << 2000.0f << "2.k" << "2,k";
    QTest::newRow("40") << 40.0f << ".k" << ",k";
    QTest::newRow("0") << 0.0f << ".k" << ",k";
    // Large values get no thousands grouping, only the decimal separator.
    QTest::newRow("3456789") << 3456789.0f << "3456.8k" << "3456,8k";
    QTest::newRow("999950, carry over all digits") << 999950.0f << "1000.k" << "1000,k";
    QTest::newRow("9999999") << 9999999.0f << "10000.k" << "10000,k";
    // A float keeps about seven significant digits, so the expected text shows the float's value
    // and not the literal's digits.
    QTest::newRow("beyond 7 digits") << 123456789012.0f << "123456800.k" << "123456800,k";
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << ".k" << ",k";
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << ".k" << ",k";
}

void SizeTextTest::formatsSize()
{
    QFETCH(float, size);
    // Each size is checked with both separators, so no row can pass because of the default locale.
    QTEST(SizeText(size, QStringLiteral(".")), "withPoint");
    QTEST(SizeText(size, QStringLiteral(",")), "withComma");
}

// The integer way for whole sizes below a million gives what the digits give, for every one of them.
void SizeTextTest::wholeSizesMatchTheDigitReading()
{
    const QString point = QStringLiteral(".");
    // A million iterations; only the first mismatch is reported, with both texts.
    for (int bytes = 0; bytes < 1000000; ++bytes) {
        const float size = float(bytes);
        if (SizeText(size, point) != SizeTextByDigits(size, point))
            QFAIL(qPrintable(QStringLiteral("%1: %2, not %3")
                                 .arg(bytes)
                                 .arg(SizeText(size, point), SizeTextByDigits(size, point))));
    }
}

void SizeTextTest::usesTheLocaleSeparator()
{
    // setDefault is process-wide: the last call leaves US English as the default for anything that
    // runs after it.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // Without a separator argument, SizeText takes the default locale's decimal point: a comma for
    // Italian, a point for US English.
    QCOMPARE(SizeText(1234.0f), QStringLiteral("1,2k"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(SizeText(1234.0f), QStringLiteral("1.2k"));
}

void SizeTextTest::readsTheListedSize_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("size");
    QTest::newRow("as delivered") << "3 1234\r\n" << 1234.0;
    QTest::newRow("as stored") << "3 1234" << 1234.0;
    QTest::newRow("blanks around") << "  3   1234  " << 1234.0;
    // Reading stops at the first non-digit, so "12ab" gives 12 and not 0.
    QTest::newRow("digits then text") << "3 12ab" << 12.0;
    QTest::newRow("decimals") << "3 12.5\r\n" << 12.5;
    // A sign and a decimal point are accepted.
    QTest::newRow("signed") << "3 -40" << -40.0;
    // Sixteen digits still fit exactly in a double.
    QTest::newRow("sixteen digits") << "3 1234567890123456" << 1234567890123456.0;
    // A missing or non-numeric size reads as 0.
    QTest::newRow("no size") << "3" << 0.0;
    QTest::newRow("blank, then nothing") << "3  \r\n" << 0.0;
    QTest::newRow("not a number") << "3 abc" << 0.0;
    // The non-ASCII digit ends the number, so only the 1 is read.
    QTest::newRow("non-ASCII digit") << "3 1\u0663" << 1.0;
}

// The size is read from the first digits after the message number, as the list has always read it.
void SizeTextTest::readsTheListedSize()
{
    QFETCH(QString, line);
    QTEST(ListedSize(line), "size");
}

QTEST_GUILESS_MAIN(SizeTextTest)
#include "tst_sizetext.moc"
