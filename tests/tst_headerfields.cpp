#include "session/headerfields.h"

#include <QTest>

namespace {

// A positive TOP reply around the given message text, whose "\n" line ends
// become CR LF; the bytes are taken one character each, as delivered.
QString Reply(const QByteArray &message)
{
    QByteArray wire = "+OK message follows\r\n";
    wire += QByteArray(message).replace("\n", "\r\n");
    wire += ".\r\n";
    return QString::fromLatin1(wire);
}

} // namespace

class HeaderFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void extractsFields_data();
    void extractsFields();
    void replacesControlCharacters_data();
    void replacesControlCharacters() { extractsFields(); }
    void decodesUnknownCharsets_data();
    void decodesUnknownCharsets() { extractsFields(); }
    void marksMultipartMixed_data();
    void marksMultipartMixed();
    void readsDates_data();
    void readsDates();
};

void HeaderFieldsTest::extractsFields_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");

    QTest::newRow("plain")
        << Reply("From: Anna <anna@example.org>\nTo: bruno@example.org\nSubject: Cena\n\nCiao\n")
        << "Anna <anna@example.org>" << "bruno@example.org" << "Cena";
    QTest::newRow("Delivered-To before To")
        << Reply("Delivered-To: box@example.org\nFrom: a@x\nTo: b@x\nSubject: s\n\n")
        << "a@x" << "b@x" << "s";
    QTest::newRow("Reply-To and In-Reply-To before To")
        << Reply("Reply-To: r@x\nIn-Reply-To: <1@x>\nFrom: a@x\nTo: b@x\nSubject: s\n\n")
        << "a@x" << "b@x" << "s";
    QTest::newRow("Resent-From before From")
        << Reply("Resent-From: r@x\nFrom: a@x\nTo: b@x\n\n") << "a@x" << "b@x" << "";
    QTest::newRow("lower-case names")
        << Reply("from: a@x\nto: b@x\nsubject: s\n\n") << "a@x" << "b@x" << "s";
    QTest::newRow("upper-case names")
        << Reply("FROM: a@x\nTO: b@x\nSUBJECT: s\n\n") << "a@x" << "b@x" << "s";
    QTest::newRow("no blank after colon, tab, blank before colon")
        << Reply("From:a@x\nTo:\tb@x\nSubject : s\n\n") << "a@x" << "b@x" << "s";
    QTest::newRow("first occurrence wins")
        << Reply("Subject: first\nSubject: second\n\n") << "" << "" << "first";
    // The tab of the fold is a control character: the list shows a blank for it.
    QTest::newRow("folded Subject keeps the folding blanks")
        << Reply("Subject: part one\n  part two\n\tthree\nTo: b@x\n\n") << "" << "b@x"
        << "part one  part two three";
    QTest::newRow("colon on the continuation line")
        << Reply("Subject\n : on the next line\n\n") << "" << "" << "on the next line";
    QTest::newRow("later folded copies and other folded fields are passed over")
        << Reply("Received: from a\n\tby b; To: wrong@x\nTo: a@x\nTo: b@x,\n c@x\n\n") << "" << "a@x" << "";
    QTest::newRow("mailbox separator line is no From field")
        << Reply("From someone@x Mon Jan  1 10:00:00 2024\nFrom: a@x\n\n") << "a@x" << "" << "";
    QTest::newRow("Subject only in the body")
        << Reply("From: a@x\n\nSubject: not a header\n") << "a@x" << "" << "";
    QTest::newRow("empty Subject")
        << Reply("Subject: \nTo: b@x\n\n") << "" << "b@x" << "";
    QTest::newRow("no empty line before the terminating line")
        << Reply("From: a@x\nSubject: s\n") << "a@x" << "" << "s";
    QTest::newRow("terminating line without line end")
        << QString::fromLatin1("+OK\r\nSubject: s\r\n.") << "" << "" << "s";
    QTest::newRow("bare line feeds")
        << QString::fromLatin1("+OK\nFrom: a@x\nSubject: s\n\nSubject: body\n.\n") << "a@x" << ""
        << "s";
    QTest::newRow("negative status line")
        << QString::fromLatin1("-ERR no such message\r\nFrom: a@x\r\n.\r\n") << "" << "" << "";
    QTest::newRow("line of blanks ends the headers")
        << Reply("From: a@x\n  \nSubject: body\n") << "a@x" << "" << "";

    QTest::newRow("raw UTF-8 bytes")
        << Reply("From: Jos\xc3\xa9 <j@x>\nSubject: Caff\xc3\xa8\n\n") << "José <j@x>" << ""
        << "Caffè";
    QTest::newRow("raw Latin-1 bytes")
        << Reply("From: Jos\xe9 <j@x>\nSubject: Caff\xe8\n\n") << "José <j@x>" << "" << "Caffè";
    QTest::newRow("raw bytes with UTF-8 cut short are Latin-1")
        << Reply("Subject: Caff\xc3\n\n") << "" << "" << "Caff\u00c3";

    QTest::newRow("Q, UTF-8")
        << Reply("From: =?utf-8?q?Jos=C3=A9?= <j@x>\nSubject: =?UTF-8?Q?Caf=C3=A9_freddo?=\n\n")
        << "José <j@x>" << "" << "Café freddo";
    QTest::newRow("B, UTF-8") << Reply("Subject: =?UTF-8?B?Q2FmZsOoIOKYlQ==?=\n\n") << "" << ""
                              << "Caffè ☕";
    QTest::newRow("Q and B, ISO-8859-1")
        << Reply("From: =?ISO-8859-1?Q?J=F6rg?= <j@x>\nTo: =?iso-8859-1?b?SvZyZw==?=\n\n")
        << "Jörg <j@x>" << "Jörg" << "";
    QTest::newRow("ISO-8859-15 euro sign")
        << Reply("Subject: =?ISO-8859-15?Q?Prezzo_=A4_10?=\n\n") << "" << "" << "Prezzo € 10";
    QTest::newRow("Windows-1252 curly quotes")
        << Reply("Subject: =?Windows-1252?Q?=93ciao=94?=\n\n") << "" << "" << "“ciao”";
    QTest::newRow("adjacent words lose the blank between them")
        << Reply("Subject: =?utf-8?q?Buon?= =?utf-8?q?_giorno?=\n\n") << "" << "" << "Buon giorno";
    QTest::newRow("adjacent words over a fold")
        << Reply("Subject: =?utf-8?q?uno?=\n\t=?iso-8859-1?q?due?=\n\n") << "" << "" << "unodue";
    QTest::newRow("character split between two words")
        << Reply("Subject: =?utf-8?b?UGVyY2jD?= =?utf-8?b?qQ==?=\n\n") << "" << "" << "Perché";
    QTest::newRow("text between words is kept")
        << Reply("Subject: =?utf-8?q?a?= e =?utf-8?q?b?= ok\n\n") << "" << "" << "a e b ok";
    QTest::newRow("unknown charset decoded, then joined to the next word")
        << Reply("Subject: =?x-nonsense?q?abc?= =?utf-8?q?d?=\n\n") << "" << "" << "abcd";
    QTest::newRow("broken encodings stay as written")
        << Reply("Subject: =?utf-8?b?@@@?= =?utf-8?q?=ZZ?=\n\n") << "" << ""
        << "=?utf-8?b?@@@?= =?utf-8?q?=ZZ?=";
    QTest::newRow("character cut short stays as written")
        << Reply("Subject: =?utf-8?b?UGVyY2jD?=\n\n") << "" << "" << "=?utf-8?b?UGVyY2jD?=";
    QTest::newRow("bytes invalid in their charset stay as written")
        << Reply("Subject: =?utf-8?q?=FF?= x\n\n") << "" << "" << "=?utf-8?q?=FF?= x";
    QTest::newRow("a word right after a false start")
        << Reply("Subject: =?=?utf-8?q?a?= ==?utf-8?q?b?=\n\n") << "" << "" << "=?a =b";
    QTest::newRow("a question mark or blank inside the text is no word")
        << Reply("Subject: =?utf-8?q?a?b?= =?utf-8?q?c d?=\n\n") << "" << ""
        << "=?utf-8?q?a?b?= =?utf-8?q?c d?=";
    QTest::newRow("empty text, language after the charset")
        << Reply("Subject: x =?utf-8?q??= =?utf-8*it?q?y?=\n\n") << "" << "" << "x y";
}

void HeaderFieldsTest::extractsFields()
{
    QFETCH(QString, response);
    const HeaderFields fields = ExtractHeaderFields(response);
    QTEST(fields.From, "from");
    QTEST(fields.To, "to");
    QTEST(fields.Subject, "subject");
}

void HeaderFieldsTest::replacesControlCharacters_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    const QString substitute = QString(QChar::ReplacementCharacter);

    QTest::newRow("C0 and DEL in raw text")
        << Reply(QByteArrayLiteral("From: a\0b <a@x>\nTo: \x1b[31mb@x\nSubject: c\x07" "d\x7f\n\n"))
        << "a" + substitute + "b <a@x>" << substitute + "[31mb@x" << "c" + substitute + "d" + substitute;
    QTest::newRow("tab, lone CR, vertical tab and form feed become blanks")
        << Reply("Subject: a\tb\rc\x0b" "d\x0c" "e\n\n") << "" << "" << "a b c d e";
    QTest::newRow("C1 in raw Latin-1 bytes, NEL a blank")
        << Reply("Subject: a\x85" "b\x9b" "c\x80\n\n") << "" << ""
        << "a b" + substitute + "c" + substitute;
    QTest::newRow("C1 in raw UTF-8") << Reply("Subject: a\xc2\x9b" "b\n\n") << "" << ""
                                     << "a" + substitute + "b";
    QTest::newRow("controls from encoded words")
        << Reply("From: =?utf-8?q?a=00b?= <a@x>\nSubject: =?utf-8?b?eAp5G3o=?=\n\n")
        << "a" + substitute + "b <a@x>" << "" << "x y" + substitute + "z";
    QTest::newRow("spacing controls at the ends trimmed")
        << Reply("Subject: =?utf-8?q?=09=0Ds=0D=0A?=\n\n") << "" << "" << "s";
    // "evil U+202E gpj.exe" would show as "evil exe.jpg".
    QTest::newRow("bidirectional override and isolates")
        << Reply("From: =?utf-8?q?evil_=E2=80=AEgpj.exe?= <a@x>\nTo: =?utf-8?q?a=E2=80=AAb=E2=81=A6c=E2=81=A9d?=\n\n")
        << "evil " + substitute + "gpj.exe <a@x>" << "a" + substitute + "b" + substitute + "c" + substitute + "d" << "";
    QTest::newRow("zero-width characters and byte order mark, raw UTF-8")
        << Reply("Subject: a\xe2\x80\x8b" "b\xe2\x80\x8d" "c\xef\xbb\xbf" "d\xe2\x80\x8f\n\n") << "" << ""
        << "a" + substitute + "b" + substitute + "c" + substitute + "d" + substitute;
    QTest::newRow("line and paragraph separators become blanks")
        << Reply("Subject: =?utf-8?q?visibile=E2=80=A8nascosto=E2=80=A9fine?=\n\n") << "" << ""
        << "visibile nascosto fine";
    // "pay U+2060 pal" would read "paypal"; every format character, the grapheme
    // joiner and the blank-looking fillers hide text the same way.
    QTest::newRow("word joiner and invisible operators, raw UTF-8")
        << Reply("From: pay\xe2\x81\xa0pal <a@x>\nSubject: a\xe2\x81\xa1" "b\xe2\x81\xa4" "c\xe2\x81\xaa" "d\xe2\x81\xaf\n\n")
        << "pay" + substitute + "pal <a@x>" << "" << "a" + substitute + "b" + substitute + "c" + substitute + "d" + substitute;
    QTest::newRow("soft hyphen, raw Latin-1 and encoded")
        << Reply("From: pay\xadpal <a@x>\nSubject: =?utf-8?q?pay=C2=ADpal?=\n\n")
        << "pay" + substitute + "pal <a@x>" << "" << "pay" + substitute + "pal";
    QTest::newRow("vowel separator, grapheme joiner, interlinear annotation")
        << Reply("Subject: a\xe1\xa0\x8e" "b\xcd\x8f" "c\xef\xbf\xb9" "d\xef\xbf\xbb\n\n") << "" << ""
        << "a" + substitute + "b" + substitute + "c" + substitute + "d" + substitute;
    QTest::newRow("Hangul fillers")
        << Reply("Subject: a\xe1\x85\x9f" "b\xe3\x85\xa4" "c\xef\xbe\xa0" "d\n\n") << "" << ""
        << "a" + substitute + "b" + substitute + "c" + substitute + "d";
    // Beyond the first plane a character is two UTF-16 units: one substitute
    // for a tag character, the emoji beside it kept whole.
    QTest::newRow("tag characters, one substitute each")
        << Reply("Subject: =?utf-8?b?8J+YgPOggIHzoIGB?=\n\n") << "" << ""
        << QString::fromUtf8("\xf0\x9f\x98\x80") + substitute + substitute;
    QTest::newRow("printable neighbours of the controls kept")
        << Reply("Subject: ~\xa0\xff !\n\n") << "" << "" << QString::fromLatin1("~\xa0\xff !");
}

void HeaderFieldsTest::decodesUnknownCharsets_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");

    QTest::newRow("valid UTF-8") << Reply("Subject: =?unknown-8bit?q?b=C3=A1z?=\n\n") << "" << ""
                                 << "báz";
    QTest::newRow("otherwise Latin-1") << Reply("Subject: =?unknown-8bit?q?b=E1z?=\n\n") << "" << ""
                                       << "báz";
    QTest::newRow("B encoding, misspelt name")
        << Reply("From: =?utf-8x?b?YsOheg==?= <b@x>\n\n") << "báz <b@x>" << "" << "";
    QTest::newRow("character split between two words")
        << Reply("Subject: =?unknown-8bit?q?b=C3?= =?unknown-8bit?q?=A1z?=\n\n") << "" << "" << "báz";
    QTest::newRow("C1 byte read as Latin-1 is replaced")
        << Reply("Subject: =?unknown-8bit?q?a=9Bb?=\n\n") << "" << ""
        << "a" + QString(QChar::ReplacementCharacter) + "b";
    QTest::newRow("broken encoding stays as written")
        << Reply("Subject: =?unknown-8bit?q?=ZZ?=\n\n") << "" << "" << "=?unknown-8bit?q?=ZZ?=";
}

void HeaderFieldsTest::marksMultipartMixed_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<bool>("attachment");

    QTest::newRow("with boundary")
        << Reply("Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n") << true;
    QTest::newRow("other capitalisation")
        << Reply("content-TYPE: Multipart/Mixed; boundary=x\n\n") << true;
    QTest::newRow("no parameters") << Reply("Content-Type: multipart/mixed\n\n") << true;
    QTest::newRow("blank before the semicolon")
        << Reply("Content-Type: multipart/mixed ; boundary=x\n\n") << true;
    QTest::newRow("folded parameters")
        << Reply("Content-Type: multipart/mixed;\n\tboundary=\"b1\"\n\n") << true;
    QTest::newRow("type on a continuation line")
        << Reply("Content-Type:\n multipart/mixed; boundary=x\n\n") << true;
    QTest::newRow("comment before the type")
        << Reply("Content-Type: (mail) multipart/mixed; boundary=x\n\n") << true;
    QTest::newRow("no empty line before the terminating line")
        << Reply("Subject: s\nContent-Type: multipart/mixed; boundary=x\n") << true;
    QTest::newRow("multipart/alternative")
        << Reply("Content-Type: multipart/alternative; boundary=x\n\n") << false;
    QTest::newRow("longer subtype")
        << Reply("Content-Type: multipart/mixedup; boundary=x\n\n") << false;
    QTest::newRow("only inside the body")
        << Reply("Content-Type: text/plain\n\nContent-Type: multipart/mixed; boundary=x\n")
        << false;
    QTest::newRow("first Content-Type counts")
        << Reply("Content-Type: text/plain\nContent-Type: multipart/mixed; boundary=x\n\n")
        << false;
    QTest::newRow("no Content-Type") << Reply("Subject: s\n\n") << false;
    QTest::newRow("negative status line")
        << QString::fromLatin1("-ERR\r\nContent-Type: multipart/mixed; boundary=x\r\n.\r\n")
        << false;
}

void HeaderFieldsTest::marksMultipartMixed()
{
    QFETCH(QString, response);
    QTEST(ExtractHeaderFields(response).Attachment, "attachment");
}

void HeaderFieldsTest::readsDates_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QDateTime>("date"); // invalid where only the general reading counts
    const QDate day(2026, 12, 7);
    QTest::newRow("usual") << QByteArray("Mon, 7 Dec 2026 09:05:00 +0100")
                           << QDateTime(day, QTime(9, 5), Qt::OffsetFromUTC, 3600);
    QTest::newRow("two-digit day, comment") << QByteArray("Mon, 07 Dec 2026 09:05:00 +0100 (CET)")
                                            << QDateTime(day, QTime(9, 5), Qt::OffsetFromUTC, 3600);
    QTest::newRow("no day name") << QByteArray("7 Dec 2026 08:05:00 +0000") << QDateTime(day, QTime(8, 5), Qt::UTC);
    QTest::newRow("west of Greenwich") << QByteArray("Mon, 7 Dec 2026 03:35:00 -0430")
                                       << QDateTime(day, QTime(3, 35), Qt::OffsetFromUTC, -16200);
    const QList<QByteArray> others = {
        "Tue, 7 Dec 2026 09:05:00 +0100", // the day name does not fit the date
        "Mon, 7 Dec 2026 09:05 +0100",    // no seconds
        "Mon, 7 Dec 2026 09:05:00 GMT",   // an obsolete zone name
        "Mon, 7 Dec 2026 09:05:00 -0000", // local time, zone unknown
        "Mon, 31 Feb 2026 09:05:00 +0100",
        "Mon, 7 Dec 2026 24:05:00 +0100",
        "Mon, 7 dec 2026 09:05:00 +0100",
        "Mon Dec 7 09:05:00 2026",
        "domani",
        "",
    };
    for (const QByteArray &value : others)
        QTest::newRow(value.constData()) << value << QDateTime();
}

// Every date reads as the general RFC 2822 reading of the library has it.
void HeaderFieldsTest::readsDates()
{
    QFETCH(QByteArray, value);
    QFETCH(QDateTime, date);
    const QDateTime read = ExtractHeaderFields(Reply("From: a@x\nDate: " + value + "\n\n")).Date;
    const QDateTime general =
        QDateTime::fromString(QString::fromLatin1(value).section(u'(', 0, 0).trimmed(), Qt::RFC2822Date);
    QCOMPARE(read.isValid(), general.isValid());
    if (general.isValid()) {
        QCOMPARE(read, general);
        QCOMPARE(read.offsetFromUtc(), general.offsetFromUtc());
    }
    if (date.isValid()) {
        QCOMPARE(read, date);
        QCOMPARE(read.offsetFromUtc(), date.offsetFromUtc());
    }
}

QTEST_GUILESS_MAIN(HeaderFieldsTest)
#include "tst_headerfields.moc"
