/*
 * Tests ReadHtmlText, which turns an HTML string into the text a browser would lay out and returns
 * it with a step count and a cut flag. The first table checks tags, blocks, whitespace, character
 * references, comments, raw-text elements and malformed markup, and that no short input is cut.
 * The second table uses inputs of about a megabyte shaped to force rescanning, and it bounds the
 * reported steps by a straight multiple of the input length. The last test feeds input past
 * MaxHtmlCharacters and checks that reading stops at that limit.
 */
#include "message/htmltext.h"

#include <QTest>

namespace {
// Every shape of document may cost no more than this many looks a character.
constexpr qsizetype StepsPerCharacter = 3;
} // namespace

class HtmlTextTest : public QObject {
    Q_OBJECT

private slots:
    void readsAsABrowserLaysItOut_data();
    void readsAsABrowserLaysItOut();
    void workGrowsWithTheLengthOnly_data();
    void workGrowsWithTheLengthOnly();
    void longerDocumentsAreCut();
};

void HtmlTextTest::readsAsABrowserLaysItOut_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    QTest::newRow("paragraphs and line breaks") << "<p>uno</p><p>due<br>tre</p>" << "uno\ndue\ntre";
    // A br before a block end adds no further line end, so "b<br></div>" then "c" gives one line
    // break, while "<div><br></div>" stands alone as an empty line.
    QTest::newRow("two breaks leave an empty line, one before a block none")
        << "<div>a<br><br>b<br></div><div>c</div><div><br></div><div>d</div>" << "a\n\nb\nc\n\nd";
    QTest::newRow("blanks and line ends are one blank, none at a line's ends")
        << "  uno \r\n\t due  <div>  tre  </div>  " << "uno due\ntre";
    QTest::newRow("inline tags leave nothing") << "ca<b>s</b>a <i>mia</i>" << "casa mia";
    // The line end right after <pre> is dropped, \r\n becomes \n, and trailing blanks still go: "e
    // " followed by f gives "e\nf".
    QTest::newRow("pre keeps blanks and lines but the first line end")
        << "<p>a</p><pre>\n  b  c\n\n d\r\ne   </pre>f" << "a\n  b  c\n\n d\ne\nf";
    // Hexadecimal references accept "x" or "X", and a legacy name such as "&copy" is read even
    // without ";".
    QTest::newRow("named, decimal and hexadecimal references; \";\" left out")
        << "&amp;&lt;&gt;&quot;&apos;&eacute;&Eacute;&euro;&hellip;&sup2;&#233;&#xE9;&#X1F600;&copy 2024"
        << "&<>\"'éÉ€…²éé\U0001F600© 2024";
    QTest::newRow("numbers that are no character; 128 to 159 as Windows-1252")
        << "&#0;&#xD800;&#x110000;&#99999999999999;&#150;&#x80;" << "\uFFFD\uFFFD\uFFFD\uFFFD–€";
    // Entity names are case-sensitive, so "&Amp;" stays as written, while "&amp" is read even at
    // the end without ";".
    QTest::newRow("what is no reference stays as written")
        << "a & b &unknown; &#; &#x; AT&T &Amp; &amp" << "a & b &unknown; &#; &#x; AT&T &Amp; &";
    QTest::newRow("a no-break space is a blank; none left at a line's end")
        << "a&nbsp;&nbsp;b&nbsp;<br>&nbsp;c\u00A0" << "a  b\n c";
    // Style and script content is raw text, so a "</p>" or "</div>" inside does not end it.
    // "<!---->", "<!-->" and "<!--->" are each a whole comment, which is how "a…b…c…d" gives
    // "abcd".
    QTest::newRow("head, title, style, script and comments leave nothing")
        << "<html><head><title>T</title><style>p{x:'</p>'}</style>"
           "<script>if (a<b) document.write('</div>')</script></head>"
           "<body><!-- c <p> -->a<!---->b<!-->c<!--->d<template><p>t</p></template></body></html>"
        << "abcd";
    QTest::newRow("a closing tag in capitals, with blanks") << "a<script>x</SCRIPT >b" << "ab";
    // An unclosed comment or script takes everything up to the end; "</scrip" does not close a
    // script.
    QTest::newRow("a comment never closed, a script never closed")
        << "a<!-- b<p>c" << "a";
    QTest::newRow("a script never closed") << "a<script>b</scrip" << "a";
    // A ">" inside a quoted attribute value does not end the tag; an unquoted value ends at a
    // blank.
    QTest::newRow("attributes holding \">\"")
        << "<a href=\"x>y\" title='p>q' data=z>link</a> <img alt = \">\" src=x>fine" << "link fine";
    QTest::newRow("unclosed and stray tags") << "<div><p>uno<div>due</p></span></div>tre" << "uno\ndue\ntre";
    // A "<" followed by a blank, a digit or the end stays as text.
    QTest::newRow("a \"<\" that opens no tag") << "a < b, c<3, d<" << "a < b, c<3, d<";
    QTest::newRow("doctype, processing instruction, CDATA, empty and broken end tags")
        << "<!DOCTYPE html><?xml version=\"1.0\"?>a<![CDATA[x]]>b</>c</ 3>d" << "abcd";
    QTest::newRow("a tag cut by the end leaves nothing") << "a<div class=\"x>" << "a";
    // Cells are separated by one blank and rows by a line end.
    QTest::newRow("table cells apart, rows on their lines")
        << "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>" << "a b\nc d";
    QTest::newRow("headings and lists")
        << "<h1>Titolo</h1><ul><li>uno<li>due</ul><blockquote>fine</blockquote>" << "Titolo\nuno\ndue\nfine";
    QTest::newRow("tags in capitals, self-closing") << "A<BR/>B<Br>C<DIV>D</DIV>E" << "A\nB\nC\nD\nE";
    QTest::newRow("characters outside the first plane") << "\U0001F600 ciao" << "\U0001F600 ciao";
    QTest::newRow("no text at all") << "<br><p></p><img src=x>" << "";
}

void HtmlTextTest::readsAsABrowserLaysItOut()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    const HtmlText read = ReadHtmlText(html);
    QCOMPARE(read.text, expected);
    // Every row here must come back uncut.
    QVERIFY(!read.cut);
}

void HtmlTextTest::workGrowsWithTheLengthOnly_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    // Each about a megabyte, but the first.
    const QString riga = QStringLiteral("<div>").repeated(199) + QStringLiteral("riga\n");
    // Each riga is 199 five-character div tags plus "riga\n", which makes 1000 characters, so this
    // row is 100,000 characters. The "\n" collapses away and each div start breaks the line, so
    // each "riga" ends up on a line of its own.
    QTest::newRow("100 lines of 199 nested div") << riga.repeated(100) << QStringList(100, "riga").join(u'\n');
    QTest::newRow("words") << QStringLiteral("parola ").repeated(150000).chopped(1)
                           << QStringLiteral("parola ").repeated(150000).chopped(1);
    QTest::newRow("tags with attributes holding \">\"")
        << QStringLiteral("<a b=\"c>d\" e='>' f=g h>").repeated(45000) << QString();
    QTest::newRow("one tag") << QStringLiteral("x<a ") + QStringLiteral("b=c ").repeated(250000) << "x";
    // The quote is never closed, so every ">" lies inside the value. The reader must not restart
    // at each one, or the step bound fails.
    QTest::newRow("a quote never closed") << QStringLiteral("x<a b=\"") + QString(1000000, u'>') << "x";
    QTest::newRow("references") << QStringLiteral("&amp;&#x41;&#1234567890;").repeated(40000)
                                << QStringLiteral("&A\uFFFD").repeated(40000);
    QTest::newRow("names no reference has") << QStringLiteral("&abcdefghijklmnopqrstuvwxyz").repeated(40000)
                                            << QStringLiteral("&abcdefghijklmnopqrstuvwxyz").repeated(40000);
    // Each near-closing tag has to be rejected without rescanning the script body it has already
    // passed.
    QTest::newRow("a script full of near closing tags")
        << QStringLiteral("x<script>") + QStringLiteral("</scrip</</scriptx").repeated(60000) << "x";
    QTest::newRow("a comment full of near ends")
        << QStringLiteral("x<!--") + QStringLiteral("-- >-!>").repeated(150000) << "x";
    // Each "<" is followed by another "<", so none opens a tag and all of them stay as text.
    QTest::newRow("\"<\" after \"<\"") << QString(1000000, u'<') << QString(1000000, u'<');
    // Each <pre> swallows the line end that follows it, so nothing at all is left.
    QTest::newRow("nested pre") << QStringLiteral("<pre>\n").repeated(170000) << QString();
    // Each br makes a line end; the blank and newline after it collapse and are dropped at the
    // line's start, so the result is 170,000 line ends between x and y.
    QTest::newRow("br and blanks") << QStringLiteral("x") + QStringLiteral("<br> \n").repeated(170000) + "y"
                                   << QStringLiteral("x") + QString(170000, u'\n') + "y";
}

void HtmlTextTest::workGrowsWithTheLengthOnly()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    const HtmlText read = ReadHtmlText(html);
    QCOMPARE(read.text, expected);
    // Three looks per character plus 16 for the fixed cost on tiny inputs; a quadratic scan of a
    // megabyte would break this at once.
    QVERIFY2(read.steps <= StepsPerCharacter * html.size() + 16,
             qPrintable(QStringLiteral("%1 looks for %2 characters").arg(read.steps).arg(html.size())));
}

void HtmlTextTest::longerDocumentsAreCut()
{
    // The "<p>" counts toward the limit, so only MaxHtmlCharacters - 3 x's are read. The step
    // bound uses the limit rather than the input length, which is MaxHtmlCharacters + 3.
    const QString html = QStringLiteral("<p>") + QString(MaxHtmlCharacters, u'x');
    const HtmlText read = ReadHtmlText(html);
    QVERIFY(read.cut);
    QCOMPARE(read.text, QString(MaxHtmlCharacters - 3, u'x'));
    QVERIFY(read.steps <= StepsPerCharacter * MaxHtmlCharacters);
}

QTEST_MAIN(HtmlTextTest)
#include "tst_htmltext.moc"
