/*
 * Turns stored MIME fixtures into server replies and checks the reading view built from them. Each
 * fixture gets CR LF line ends and is wrapped by TopReply the way a POP3 server answers TOP.
 * MessageOfReply then parses the reply, and ReadMessage with ReadingText produces the text
 * compared. Other tests cover when a reply counts as cut, how header fields are unfolded and
 * decoded, and how EmlFileName turns a subject into a file name. The longest names are actually
 * saved with ReplacePrivateFile.
 */
#include "accounts/privatefile.h"
#include "message/emlfilename.h"
#include "message/fetchedmessage.h"
#include "message/readablemessage.h"
#include "message/readingtext.h"
#include "filebytes.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixture of tests/data/mime with CR LF line ends, as a server sends it.
QByteArray MimeFixture(const QString &name)
{
    // Every LF becomes CR LF, so fixtures must be stored with bare LF endings: an existing CR LF
    // would turn into CR CR LF.
    return ReadBytes(QStringLiteral(TALLYBOX_TEST_DATA "/mime/") + name).replace("\n", "\r\n");
}

// TOP n lines as a server answers it: the header section and up to lines
// body lines, dot-stuffed (RFC 1939), between the status and the closing line.
QString TopReply(const QByteArray &message, int lines)
{
    QByteArray wire = "+OK\r\n";
    // The body starts just after the first blank line. The header lines before it are always
    // copied whole.
    const qsizetype bodyStart = message.indexOf("\r\n\r\n") + 4;
    int bodyLines = 0;
    for (qsizetype start = 0; start < message.size();) {
        // Each line is taken together with its CR LF, so the messages given here end with CR LF.
        const qsizetype end = message.indexOf("\r\n", start) + 2;
        // Only body lines are counted. With lines = 2 and a body of "una" and "due", both are
        // copied and a third would stop the loop.
        if (start >= bodyStart && ++bodyLines > lines)
            break;
        // A line starting with a dot gets a second one, as the server stuffs it.
        if (message.at(start) == '.')
            wire += '.';
        wire += message.mid(start, end - start);
        start = end;
    }
    // Latin-1 keeps each byte as one character, so 8-bit and encoded bytes reach MessageOfReply
    // unchanged.
    return QString::fromLatin1(wire + ".\r\n");
}

QString Preview(const QString &file)
{
    const QByteArray message = MimeFixture(file);
    // false marks a reply to TOP, as opposed to RETR, which passes true below. The pair gives the
    // lines asked for and the size LIST gave, which is how the parser decides whether the preview
    // is cut.
    return ReadingText(ReadMessage(MessageOfReply(TopReply(message, 100), false, {100, message.size()})));
}

} // namespace

class MessageReadingTest : public QObject {
    Q_OBJECT

private slots:
    void previewReadsLikeAMail_data();
    void previewReadsLikeAMail();
    void wholeMessageIsCutOnlyWhereTheReplyWas();
    void headerFieldsAreUnfoldedAndDecoded();
    void fileNameFromSubject_data();
    void fileNameFromSubject();
    void longestFileNameSaves();
};

void MessageReadingTest::previewReadsLikeAMail_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");

    QTest::newRow("quoted-printable UTF-8, dot-stuffed line, tab")
        << "qp-utf8.eml"
        << "Da: Anna Bianchi <anna@example.org>\nA: Bruno <bruno@example.org>\nCc: carla@example.org\n"
           "Data: Fri, 13 Dec 2024 10:00:00 +0100\nOggetto: Cena di venerdì?\n\n"
           "Ciao Bruno,\nci vediamo venerdì sera? Porta il vino — quello buono, poi decidiamo.\n"
           ".bashrc va aggiornato, 50% = metà.";
    QTest::newRow("base64 Latin-1")
        << "base64-latin1.eml"
        << "Da: zoe@example.org\nA: bruno@example.org\nData: Mon, 2 Dec 2024 08:30:00 +0100\nOggetto: Ritardo\n\n"
           "Perché non è già qui?\nSaluti, Zoë";
    QTest::newRow("Windows-1252 quotes, dash, euro, ellipsis")
        << "windows-1252.eml"
        << "Da: ufficio@example.org\nA: bruno@example.org\nData: Tue, 3 Dec 2024 09:00:00 +0100\n"
           "Oggetto: Preventivo\n\nIl cliente ha scritto: “va bene” – costo 100 €…";
    QTest::newRow("ISO-8859-1 with 0x80 to 0x9F: read as Windows-1252")
        << "latin1-c1.eml"
        << "Da: negozio@example.org\nA: bruno@example.org\nData: Fri, 13 Dec 2024 11:00:00 +0100\n"
           "Oggetto: Offerta\n\n“Offerta” a 5 € – solo oggi… Città";
    QTest::newRow("quoted-printable soft line breaks followed by blanks")
        << "qp-soft-break-blanks.eml"
        << "Da: lista@example.org\nA: bruno@example.org\nData: Sat, 14 Dec 2024 08:00:00 +0100\n"
           "Oggetto: A capo\n\nunodue\ntrequattro";
    QTest::newRow("ISO-2022-JP subject and body")
        << "iso-2022-jp.eml"
        << "Da: yamada@example.jp\nA: bruno@example.org\nData: Wed, 4 Dec 2024 18:00:00 +0900\n"
           "Oggetto: 会議の件\n\n山田です。\n明日の会議は十時からです。";
    QTest::newRow("multipart/alternative with HTML only")
        << "html-only-alternative.eml"
        << "Da: notizie@example.org\nA: bruno@example.org\nData: Thu, 5 Dec 2024 07:00:00 +0100\n"
           "Oggetto: Notiziario\n\nNovità della settimana\nSconti & offerte\nfino a venerdì";
    QTest::newRow("nested multipart; attachments named in RFC 2231, RFC 2047, by their subject")
        << "nested-rfc2231.eml"
        << "Da: \"Rossi, Mario\" <mario@example.it>\nA: bruno@example.org\nData: Fri, 6 Dec 2024 12:00:00 +0100\n"
           "Oggetto: Fattura\n\nIn allegato la fattura.\n\nAllegati:\n  fattura n° 12 — dicembre.pdf (69 byte)\n"
           "  foto di più.png (40 byte)\n  Preventivo già inviato (92 byte)";
    QTest::newRow("named text/plain before the body: an attachment")
        << "named-text-first.eml"
        << "Da: segreteria@example.org\nA: bruno@example.org\nData: Thu, 12 Dec 2024 15:00:00 +0100\n"
           "Oggetto: Verbale\n\nIl verbale e' allegato.\n\nAllegati:\n  verbale.txt (12 byte)";
    QTest::newRow("alternative: a text form not read here is no attachment; in mixed it is")
        << "alternative-other-text.eml"
        << "Da: eventi@example.org\nA: bruno@example.org\nData: Wed, 11 Dec 2024 09:00:00 +0100\n"
           "Oggetto: Invito\n\nCi vediamo giovedì.\n\nAllegati:\n  (senza nome) (30 byte)";
    QTest::newRow("no charset, UTF-8 bytes")
        << "no-charset-utf8.eml"
        << "Da: luca@example.org\nA: bruno@example.org\nData: Sat, 7 Dec 2024 10:00:00 +0100\nOggetto: Citta\n\n"
           "La città è bella.";
    QTest::newRow("no charset, Latin-1 bytes")
        << "no-charset-latin1.eml"
        << "Da: luca@example.org\nA: bruno@example.org\nData: Sat, 7 Dec 2024 10:05:00 +0100\nOggetto: Citta\n\n"
           "La città è bella.";
    QTest::newRow("broken base64: strays skipped, last group as far as it goes")
        << "broken-base64.eml"
        << "Da: rotto@example.org\nA: bruno@example.org\nData: Sun, 8 Dec 2024 11:00:00 +0100\nOggetto: Rotto\n\n"
           "Ciao è una prova, ciao";

    QTest::newRow("multipart whose boundary never comes: read as text")
        << "missing-boundary.eml"
        << "Da: rotto@example.org\nA: bruno@example.org\nData: Tue, 10 Dec 2024 11:00:00 +0100\n"
           "Oggetto: Confine sbagliato\n\n--diverso\nIl testo c'è comunque.";

    // The expected text of the long body: its first 100 lines, each on its own line, then the
    // "[...]" marker.
    QString riga;
    for (int line = 1; line <= 100; ++line)
        riga += QStringLiteral("\nriga %1").arg(line);
    QTest::newRow("text cut by the 100 lines")
        << "long-body.eml"
        << "Da: lungo@example.org\nA: bruno@example.org\nData: Mon, 9 Dec 2024 11:00:00 +0100\nOggetto: Lungo\n"
               + riga + "\n[...]";
    // The attachment's bytes are incomplete after 100 lines, so it is listed by name with no size.
    QTest::newRow("attachment cut by the 100 lines: named, no size")
        << "long-attachment.eml"
        << "Da: lungo@example.org\nA: bruno@example.org\nData: Mon, 9 Dec 2024 11:30:00 +0100\n"
           "Oggetto: Allegato lungo\n\nEcco il file.\n\nAllegati:\n  dati.bin";
}

void MessageReadingTest::previewReadsLikeAMail()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QCOMPARE(Preview(file), expected);
}

void MessageReadingTest::wholeMessageIsCutOnlyWhereTheReplyWas()
{
    // A body of exactly the lines asked for, as long as LIST said, is whole.
    const QByteArray message = "Subject: s\r\n\r\nuna\r\ndue\r\n";
    const QString reply = TopReply(message, 2);
    // Both lines asked for came, and the size matches LIST, so the message is whole.
    QVERIFY(!MessageOfReply(reply, false, {2, message.size()}).cut);
    // The same reply with LIST claiming 10 more bytes is cut, because all the lines asked for came
    // and the message must go on.
    QVERIFY(MessageOfReply(reply, false, {2, message.size() + 10}).cut);
    // Three lines were asked for but only two came, so the body ended before the limit and the
    // message is whole whatever LIST said.
    QVERIFY(!MessageOfReply(reply, false, {3, message.size() + 10}).cut);

    // RETR cut at its budget: the connection's "[...]" line is no part of the message.
    const FetchedMessage cut = MessageOfReply(QStringLiteral("+OK\r\nSubject: s\r\n\r\nuna\r\n[...]\r\n.\r\n"), true, {});
    QVERIFY(cut.cut);
    QCOMPARE(cut.text, QStringLiteral("Subject: s\r\n\r\nuna\r\n"));
    // The saved bytes are the message without the marker.
    QCOMPARE(MessageFileBytes(cut), QByteArray("Subject: s\r\n\r\nuna\r\n"));
    // The source view shows the text with LF line ends and keeps the marker visible as a last
    // line.
    QCOMPARE(SourceText(cut), QStringLiteral("Subject: s\n\nuna\n[...]"));

    // A refusal holds no message.
    QCOMPARE(MessageOfReply(QStringLiteral("-ERR no such message\r\n"), false, {}).text, QString());
}

void MessageReadingTest::headerFieldsAreUnfoldedAndDecoded()
{
    // A folded Received field, a Subject written as an encoded word, and a field holding a bidi
    // control character. The "Subject: body" after the blank line is body, and zero body lines are
    // asked for.
    const QByteArray message = "Received: from a\r\n\tby b\r\nSubject: =?utf-8?q?caff=C3=A8?=\r\n"
                               "X-Bidi: a\xe2\x80\xae" "b\r\n\r\nSubject: body\r\n";
    // The fold becomes one space, the encoded word is decoded, and the control character comes out
    // as U+FFFD.
    QCOMPARE(HeaderFieldsText(MessageOfReply(TopReply(message, 0), false, {0, 0})),
             QStringLiteral("Received: from a by b\nSubject: caffè\nX-Bidi: a\uFFFDb"));
}

void MessageReadingTest::fileNameFromSubject_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Fattura dicembre" << "Fattura dicembre.eml";
    QTest::newRow("separators and shell characters")
        << "R: a/b\\c: *?\"<>|" << "R_ a_b_c_ ______.eml";
    // Slashes become underscores, giving ".._.._.bashrc". Its leading dots are then dropped,
    // leaving "_.._.bashrc", so the name is neither hidden nor a path out of the folder.
    QTest::newRow("no hidden file, no path out") << "../../.bashrc" << "_.._.bashrc.eml";
    // Tab, newline and U+202E each become one underscore.
    QTest::newRow("controls") << "a\tb\nc\u202Ed" << "a_b_c_d.eml";
    QTest::newRow("empty") << "" << "messaggio.eml";
    // Once the dots and blanks are dropped nothing is left, so the fallback name is used, as for
    // an empty subject.
    QTest::newRow("only dots and blanks") << " . . " << "messaggio.eml";
    // A long subject is cut to 100 characters before ".eml" is added.
    QTest::newRow("long") << QString(150, u'x') << QString(100, u'x') + ".eml";
    // Leading blanks are dropped before the cut, so all 100 characters kept are x's.
    QTest::newRow("blanks in front take no room") << QString(10, u' ') + QString(150, u'x')
                                                  << QString(100, u'x') + ".eml";
    // 244 bytes of UTF-8 at most, so that the save's temporary name fits in 255.
    QTest::newRow("82 CJK characters: cut by bytes") << QString(82, u'中') << QString(81, u'中') + ".eml";
    QTest::newRow("a pair is never cut in two")
        << "a" + QStringLiteral("😀").repeated(70) << "a" + QStringLiteral("😀").repeated(60) + ".eml";
    QTest::newRow("format characters outside the first plane, a half pair alone")
        << QStringLiteral("a󠁁b") + QChar(0xD800) + "c" << "a_b_c.eml";
}

void MessageReadingTest::fileNameFromSubject()
{
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    QCOMPARE(EmlFileName(subject), expected);
}

void MessageReadingTest::longestFileNameSaves()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Each subject gives a name at the length limits of EmlFileName, and the save, including its
    // temporary name, must succeed in a real folder.
    for (const QString &subject : {QString(200, u'中'), QStringLiteral("\U0001F600").repeated(100), QString(300, u'é')}) {
        const QString path = folder.filePath(EmlFileName(subject));
        // ReplacePrivateFile reports failure by returning false, so the path is printed when it
        // does.
        QVERIFY2(ReplacePrivateFile(path, "Subject: s\r\n\r\n"), qPrintable(path));
        QVERIFY(QFileInfo::exists(path));
    }
}

QTEST_MAIN(MessageReadingTest)
#include "tst_messagereading.moc"
