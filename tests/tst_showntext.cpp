/*
 * Each row's input goes through ShownText or ShownExcerpt, and the result must equal the row's
 * expected column. The rows cover the cases that plain text cannot show: lone surrogate halves,
 * characters that become a substitute, and where an excerpt is cut.
 */
#include "session/showntext.h"

#include <QTest>

// What the header table cannot reach: broken surrogate pairs, the excerpt's cut.
class ShownTextTest : public QObject {
    Q_OBJECT

private slots:
    void shownText_data();
    void shownText();
    void excerpt_data();
    void excerpt();
};

void ShownTextTest::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString substitute = QString(QChar::ReplacementCharacter);
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");

    QTest::newRow("plain") << "Ciao, è tutto a posto" << "Ciao, è tutto a posto";
    QTest::newRow("lone halves of a pair") << "a" + QString(QChar(0xD83D)) + "b" + QString(QChar(0xDE00))
                                           << "a" + substitute + "b" + substitute;
    QTest::newRow("high half at the end") << emoji + QString(QChar(0xD83D)) << emoji + substitute;
    QTest::newRow("tag characters between emoji")
        << emoji + QString::fromUtf8("\U000E0067\U000E007F") + emoji << emoji + substitute + substitute + emoji;
    // CR, LF and the tab each become one blank, so "a\r\nb\tc" gives "a", two blanks, "b", a
    // blank, "c". The escape control becomes a substitute instead.
    QTest::newRow("line ends and tab blanks, escape a substitute") << "a\r\nb\tc\x1b" << "a  b c" + substitute;
}

void ShownTextTest::shownText()
{
    QFETCH(QString, text);
    QTEST(ShownText(text), "shown");
}

void ShownTextTest::excerpt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("maxChars");
    QTest::addColumn<QString>("excerpt");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");

    QTest::newRow("short, line end trimmed") << "-ERR no\r\n" << qsizetype(200) << "-ERR no";
    QTest::newRow("cut") << "abcdef" << qsizetype(4) << "abcd...";
    QTest::newRow("exactly as long") << "abcd" << qsizetype(4) << "abcd";
    // The limit counts UTF-16 units. "abcdef" keeps four units and gains the dots. With "abc" plus
    // the two-unit emoji, the fourth unit would split the pair, so only "abc" is kept.
    QTest::newRow("never half a pair") << "abc" + emoji << qsizetype(4) << "abc...";
    QTest::newRow("blanks before the cut trimmed") << "ab\u2028\u2029cd" << qsizetype(4) << "ab...";
}

void ShownTextTest::excerpt()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, maxChars);
    QTEST(ShownExcerpt(text, maxChars), "excerpt");
}

QTEST_APPLESS_MAIN(ShownTextTest)
#include "tst_showntext.moc"
