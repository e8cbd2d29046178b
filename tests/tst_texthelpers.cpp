/*
 * Table-driven tests for the text helpers. TakeWord and TakeField cut the first blank- or
 * comma-delimited piece off a string they change in place. StripLineEnd and StripExtension return
 * stripped text and leave their argument trimmed of surrounding blanks. FileNameOf,
 * EnsureBackslash and LeadingNumber read or build paths and numbers, and SelectAllText selects a
 * line edit's whole text. Each _data slot fills rows that the slot of the same name reads with
 * QFETCH or checks with QTEST, so the argument after the call is compared as well as the return
 * value.
 */
#include "app/texthelpers.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

namespace {
// Tables write paths with "\" for readability; the program uses the platform's separator.
QString Native(QString path)
{
    // Replaces every backslash with the platform separator. A table path like "\opt\" becomes
    // "/opt/" where the separator is a slash, and stays as written on Windows.
    return path.replace(u'\\', QDir::separator());
}
} // namespace

class TextHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void takeWord_data();
    void takeWord();
    void takeField_data();
    void takeField();
    void takeFieldFourTimes();
    void stripLineEnd_data();
    void stripLineEnd();
    void fileNameOf_data();
    void fileNameOf();
    void stripExtension_data();
    void stripExtension();
    void ensureBackslash_data();
    void ensureBackslash();
    void selectAllText();
    void leadingNumber_data();
    void leadingNumber();
};

void TextHelpersTest::takeWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("rest");
    // TakeWord trims both ends first, then splits at the first space only, and hands back the rest
    // without trimming its front: "2  3400" leaves " 3400". A tab is not a blank, so "a\tb c"
    // yields "a\tb".
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("blanks only") << "   " << "" << "";
    QTest::newRow("one word") << "  alone  " << "alone" << "";
    QTest::newRow("list line") << "1 120" << "1" << "120";
    QTest::newRow("two blanks keep one") << "2  3400" << "2" << " 3400";
    QTest::newRow("leading blanks trimmed first") << "   7 99 " << "7" << "99";
    QTest::newRow("tab is no blank") << "a\tb c" << "a\tb" << "c";
}

void TextHelpersTest::takeWord()
{
    QFETCH(QString, text);
    QTEST(TakeWord(text), "word");
    QTEST(text, "rest");
}

void TextHelpersTest::takeField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("rest");
    QTest::newRow("empty") << "" << "" << "";
    // TakeField splits at the first comma and trims both the field and the rest. So " 42 " gives
    // "42" with nothing left, and a leading comma gives an empty field.
    QTest::newRow("no comma") << " 42 " << "42" << "";
    QTest::newRow("leading comma") << ", a , b " << "" << "a , b";
    QTest::newRow("trailing comma") << " a ," << "a" << "";
    QTest::newRow("field trimmed") << "  x  ,  y" << "x" << "y";
}

void TextHelpersTest::takeField()
{
    QFETCH(QString, text);
    QTEST(TakeField(text), "field");
    QTEST(text, "rest");
}

void TextHelpersTest::takeFieldFourTimes()
{
    // Four calls walk a comma list as a caller would. After the last field the string is empty,
    // and a fifth call returns an empty field.
    QString tag = QStringLiteral(" 120, 2700, 10875, 3195");
    QCOMPARE(TakeField(tag), QStringLiteral("120"));
    QCOMPARE(tag, QStringLiteral("2700, 10875, 3195"));
    QCOMPARE(TakeField(tag), QStringLiteral("2700"));
    QCOMPARE(TakeField(tag), QStringLiteral("10875"));
    QCOMPARE(TakeField(tag), QStringLiteral("3195"));
    QCOMPARE(tag, QString());
    QCOMPARE(TakeField(tag), QString());
}

void TextHelpersTest::stripLineEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("after");
    // Blanks around the text are removed from the argument itself, but the line end stays in it.
    // The result drops the last two characters when the text ends in a line feed: "abc\n" gives
    // "ab", "\n" alone gives "", and a lone "\r" is kept as text.
    QTest::newRow("crlf") << "+OK ready\r\n" << "+OK ready" << "+OK ready\r\n";
    QTest::newRow("lone lf eats one more") << "abc\n" << "ab" << "abc\n";
    QTest::newRow("lone cr kept") << "abc\r" << "abc\r" << "abc\r";
    QTest::newRow("blanks after crlf") << "abc\r\n  " << "abc" << "abc\r\n";
    QTest::newRow("blanks before crlf stay") << "abc  \r\n" << "abc  " << "abc  \r\n";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("dot") << ".\r\n" << "." << ".\r\n";
    QTest::newRow("blanks around dot line") << "  .\r\n  " << "." << ".\r\n";
    QTest::newRow("dot then blank") << ". \r\n" << ". " << ". \r\n";
    QTest::newRow("single lf") << "\n" << "" << "\n";
}

void TextHelpersTest::stripLineEnd()
{
    QFETCH(QString, text);
    QTEST(StripLineEnd(text), "result");
    QTEST(text, "after");
}

void TextHelpersTest::fileNameOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    // FileNameOf returns what follows the last separator and does no trimming. A bare name keeps
    // its blanks, and a path ending in a separator gives an empty name.
    QTest::newRow("full path") << Native("\\home\\u\\casa.tlbx") << "casa.tlbx";
    QTest::newRow("bare name with blanks") << " casa.tlbx " << " casa.tlbx ";
    QTest::newRow("ends with separator") << Native("\\home\\u\\") << "";
}

void TextHelpersTest::fileNameOf()
{
    QFETCH(QString, path);
    QTEST(FileNameOf(path), "name");
}

void TextHelpersTest::stripExtension_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("after");
    // StripExtension cuts at the last dot, so "casa.old.tlbx" gives "casa.old" and ".tlbx" gives
    // nothing. Surrounding blanks are trimmed from the argument as well as from the result.
    QTest::newRow("one dot") << "casa.tlbx" << "casa" << "casa.tlbx";
    QTest::newRow("two dots") << "casa.old.tlbx" << "casa.old" << "casa.old.tlbx";
    QTest::newRow("only leading dot") << ".tlbx" << "" << ".tlbx";
    QTest::newRow("ends with dot") << "casa." << "casa" << "casa.";
    QTest::newRow("no dot") << "casa" << "casa" << "casa";
    QTest::newRow("surrounding blanks") << "  casa.tlbx  " << "casa" << "casa.tlbx";
    QTest::newRow("empty") << "" << "" << "";
}

void TextHelpersTest::stripExtension()
{
    QFETCH(QString, text);
    QTEST(StripExtension(text), "result");
    QTEST(text, "after");
}

void TextHelpersTest::ensureBackslash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("result");
    // EnsureBackslash appends the platform separator unless the path already ends in one; an empty
    // path becomes the bare separator.
    QTest::newRow("empty") << "" << Native("\\");
    QTest::newRow("root") << Native("\\") << Native("\\");
    QTest::newRow("folder") << Native("\\opt\\tallybox") << Native("\\opt\\tallybox\\");
    QTest::newRow("folder with separator") << Native("\\opt\\") << Native("\\opt\\");
}

void TextHelpersTest::ensureBackslash()
{
    QFETCH(QString, path);
    QTEST(EnsureBackslash(path), "result");
}

void TextHelpersTest::selectAllText()
{
    QLineEdit box;
    // Called first on an empty box, SelectAllText must select nothing. With text and the cursor at
    // 3, the selection must start at 0 and cover the whole text.
    SelectAllText(&box);
    QCOMPARE(box.selectedText(), QString());
    box.setText(QStringLiteral("pop.example.org"));
    box.setCursorPosition(3);
    SelectAllText(&box);
    QCOMPARE(box.selectionStart(), 0);
    QCOMPARE(box.selectedText(), QStringLiteral("pop.example.org"));
}

void TextHelpersTest::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    // LeadingNumber reads a number after leading blanks and ignores what follows, giving 0 where
    // no number starts the text. A decimal point and a minus sign are accepted.
    QTest::newRow("size") << "3400" << 3400.0;
    QTest::newRow("blanks and tail") << "  120 octets" << 120.0;
    QTest::newRow("not a number") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("decimal") << " 12.5," << 12.5;
    QTest::newRow("negative") << "-240" << -240.0;
}

void TextHelpersTest::leadingNumber()
{
    QFETCH(QString, text);
    QTEST(LeadingNumber(text), "value");
}

QTEST_MAIN(TextHelpersTest)
#include "tst_texthelpers.moc"
