/*
 * Drives whole mailbox checks through the real main window against a ScriptedPop3Server that plays
 * the POP3 dialogue step by step and records what the client sent. Each test builds a script from
 * the helpers below, hands the server's port to a SessionFixture, runs check(), and then compares
 * three things: the received command lines, the rows shown in lvMessaggi, and the modal boxes the
 * fixture captured. Failure cases queue an Ok press before the check so the critical box closes.
 * They also shorten TimeOut so that silent servers fail quickly. Locale is global state, so
 * cleanup restores it after each test.
 */
#include "app/imagelist.h"
#include "accounts/faccount.h"
#include "app/modulestate.h"
#include "app/storagebox.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// A server without CAPA: the check goes on in clear (the TLS cases are tst_securesession's).
QStringList Greeting()
{
    // The -ERR answer to CAPA leaves the client without any capability list, so every script built
    // on this goes on to USER without offering STLS.
    return {QStringLiteral("S: +OK POP3 pronto"), QStringLiteral("C: CAPA"), QStringLiteral("S: -ERR")};
}

QStringList LogIn()
{
    // These are the credentials a SessionFixture built from a port alone sends, as the Wire
    // comparisons in mainPath confirm.
    return Greeting() + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK entrato"};
}

// The reply to TOP n 0 for a message with these header lines.
QStringList TopReply(const QStringList &headers)
{
    // The reply always opens with +OK and always closes with an empty line followed by the lone
    // dot. The empty line ends the header block, just as it would in a real TOP n 0 answer.
    QStringList steps{QStringLiteral("S: +OK")};
    for (const QString &header : headers)
        steps << QStringLiteral("S: ") + header;
    return steps << QStringLiteral("S:") << QStringLiteral("S: .");
}

// This header set has no Content-Type. Rows built from it get image 2 and show the From, To and
// Subject values verbatim.
const QStringList FirstHeaders = {"From: Anna <anna@example.org>", "To: bob@example.org", "Subject: Ciao"};
// This header set adds a Delivered-To line and a multipart Content-Type, which is what selects
// image 0. Its From value is an encoded word that the list must show decoded as Nicolò.
const QStringList SecondHeaders = {"Delivered-To: casella@example.org", "From: =?UTF-8?Q?Nicol=C3=B2?= <n@example.org>",
                                   "To: bob@example.org", "Subject: Fattura", "Content-Type: multipart/mixed; boundary=x"};

// What the client sends once the greeting is accepted: CAPA, then these lines.
QStringList Wire(std::initializer_list<const char *> lines)
{
    // CAPA always leads the list because the client sends it right after the greeting. A greeting
    // that is refused or never arrives leaves the received list empty instead.
    QStringList result{QStringLiteral("CAPA")};
    for (const char *line : lines)
        result << QString::fromLatin1(line);
    return result;
}

} // namespace

// Each slot runs on the real window and the Module() state. Tests that fail a check therefore also
// assert that Connected and ReceiveMode are back to their idle values, so the next test starts
// clean.
class MailboxCheckTest : public QObject {
    Q_OBJECT
private slots:
    // mainPath sets the default locale for its size column. Without this reset, the Italian
    // decimal comma would leak into later tests that expect .1k.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void mainPath_data();
    void mainPath();
    void emptyMailbox();
    void accountSecurityIsHonoured_data();
    void accountSecurityIsHonoured();
    void refusedOrBrokenSteps_data();
    void refusedOrBrokenSteps();
    void connectFailures_data();
    void connectFailures();
    void refusedTopLeavesFieldsEmpty();
    void loginAndPasswordSentUntrimmed();
    void previewShowsTopOfMessage();
    void doubleClickDuringCheckDoesNothing();
    void secondCheckStartsFromEmptyList();
};

void MailboxCheckTest::mainPath_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("sizes");
    // Sizes show as thousands of bytes with one decimal and no leading zero. For example, 1234
    // becomes 1.2k and 500 becomes .5k. The unreadable size xyz becomes .k. Only the separator
    // changes with the locale.
    QTest::newRow("decimal point") << QLocale::c() << QStringList{"1.2k", ".5k", ".k"};
    QTest::newRow("decimal comma") << QLocale(QLocale::Italian, QLocale::Italy) << QStringList{"1,2k", ",5k", ",k"};
}

void MailboxCheckTest::mainPath()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, sizes);
    // The default locale must be set before the check runs, because rows are formatted while the
    // listing is read.
    QLocale::setDefault(locale);
    // The server's own numbers are ignored: the position in the listing is the message number.
    ScriptedPop3Server server(LogIn() + QStringList{"C: LIST", "S: +OK 3 messaggi", "S: 3 1234", "S:  9 500 ",
                                                    "S: 12 xyz", "S: .", "C: TOP 1 0"}
                              + TopReply(FirstHeaders) + QStringList{"C: TOP 2 0"} + TopReply(SecondHeaders)
                              + QStringList{"C: TOP 3 0"} + TopReply({"Subject: senza mittente"}));
    SessionFixture session(server.port());

    session.check();

    // errors() collects every mismatch between the script and what the client sent. Joining the
    // errors into the message shows all of them when the test fails.
    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(server.received(), Wire({"USER utente", "PASS segreto", "LIST", "TOP 1 0", "TOP 2 0", "TOP 3 0"}));
    QCOMPARE(session.modals.boxes().size(), 0);
    QCOMPARE(session.row(0), (QStringList{sizes.at(0), "Anna <anna@example.org>", "bob@example.org", "Ciao"}));
    QCOMPARE(session.row(1), (QStringList{sizes.at(1), "Nicolò <n@example.org>", "bob@example.org", "Fattura"}));
    // A header block that only has a Subject leaves the From and To columns empty rather than
    // filled with placeholders.
    QCOMPARE(session.row(2), (QStringList{sizes.at(2), "", "", "senza mittente"}));
    QTreeWidget *list = session.window.lvMessaggi;
    const QList<QIcon> &images = session.window.iList->ListImages;
    // Comparing cache keys checks that the item carries the very icon held in ListImages, not
    // merely an icon that looks the same.
    QCOMPARE(list->topLevelItem(0)->icon(0).cacheKey(), images.at(2).cacheKey());
    QCOMPARE(list->topLevelItem(1)->icon(0).cacheKey(), images.at(0).cacheKey());
    QCOMPARE(session.window.ListaMessaggi->count(), 3);
    // Kept as listed, without the line end and the blanks that open it.
    QCOMPARE(session.window.ListaMessaggi->item(1)->text(), QStringLiteral("9 500 "));
    // After a successful check the list and the buttons are usable, Quit replaces Look, and the
    // session stays connected and idle, ready for a preview.
    QVERIFY(list->isEnabled());
    QVERIFY(session.window.Bottoni->isEnabled());
    QVERIFY(session.window.Quit->isVisible());
    QVERIFY(!session.window.Look->isVisible());
    QVERIFY(Module().Connected);
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
    // The activity light goes dim at the next tick; the others stay lit.
    QTRY_COMPARE(session.lights(), QStringLiteral("111101"));
}

void MailboxCheckTest::emptyMailbox()
{
    ScriptedPop3Server server(LogIn() + QStringList{"C: LIST", "S: +OK 0 messaggi", "S: ."});
    SessionFixture session(server.port());

    session.check();

    QCOMPARE(server.received(), Wire({"USER utente", "PASS segreto", "LIST"}));
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    QVERIFY(session.window.Bottoni->isEnabled());
    QVERIFY(session.window.lvMessaggi->isEnabled());
    QVERIFY(Module().Connected);
    QTRY_COMPARE(session.lights(), QStringLiteral("111101"));
}

void MailboxCheckTest::accountSecurityIsHonoured_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail"); // a part of it; %1 the port
    QTest::addColumn<QStringList>("wire");
    // The capability list advertises USER, so the only thing that decides between the rows is
    // whether STLS is offered.
    const QStringList capa = {"S: +OK pronto", "C: CAPA", "S: +OK", "S: USER"};
    // When STARTTLS is required but not in the list, the client sends nothing after CAPA. The
    // detail text names the host and the port.
    QTest::newRow("STARTTLS required, not offered")
        << int(Security::StartTlsRequired) << capa + QStringList{"S: .", "E"}
        << "Errore, il server non offre la connessione sicura (STLS)..." << "Server 127.0.0.1, porta %1"
        << QStringList{"CAPA"};
    // After a -ERR to STLS, the client stops and quotes the server's refusal in the detail text.
    QTest::newRow("STARTTLS required, refused")
        << int(Security::StartTlsRequired) << capa + QStringList{"S: STLS", "S: .", "C: STLS", "S: -ERR no", "E"}
        << "Errore, il server rifiuta la connessione sicura (STLS)..." << "-ERR no" << QStringList{"CAPA", "STLS"};
    // Connected, and no greeting: the server may be waiting for a TLS handshake.
    QTest::newRow("no greeting") << int(Security::Automatic) << QStringList{"P: 3000"}
                                 << "Errore, il server non risponde..."
                                 << "Server 127.0.0.1, porta %1: la connessione si è aperta, ma il server non ha "
                                    "salutato. Forse si aspetta TLS dall'inizio"
                                 << QStringList{};
}

// The account's security setting goes into activeSettings before check(), so it applies to this
// one connection.
void MailboxCheckTest::accountSecurityIsHonoured()
{
    QFETCH(int, security);
    QFETCH(QStringList, script);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(QStringList, wire);
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    session.window.accountDialog()->activeSettings().security = Security(security);
    // A 300 ms TimeOut lets the no-greeting row fail well before the server's pause runs out.
    session.window.TimeOut->setInterval(300);
    // The Ok press is queued before the box exists, because check() only returns once the modal
    // box has been closed.
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{message});
    // Only part of the detail is compared, with %1 filled in with the live port. When this fails,
    // the message prints the whole detail.
    QVERIFY2(session.modals.boxes().first().detail.contains(detail.arg(server.port())),
             qPrintable(session.modals.boxes().first().detail));
    QCOMPARE(server.received(), wire);
    QVERIFY(session.window.Look->isVisible());
}

void MailboxCheckTest::refusedOrBrokenSteps_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("wire");
    const QString noAnswer = QStringLiteral("Errore, il server non risponde...");
    const QString closed = QStringLiteral("Errore, connessione chiusa dal server...");
    const QStringList listed = LogIn() + QStringList{"C: LIST", "S: +OK", "S: 1 300", "S: ."};

    // A refused greeting ends the session before CAPA, so the client has sent nothing at all.
    QTest::newRow("greeting refused") << QStringList{"S: -ERR occupato"} << "Errore di ricezione..." << QStringList{};
    QTest::newRow("login refused") << Greeting() + QStringList{"C: USER utente", "S: -ERR chi?"}
                                   << "Errore, login errato..." << Wire({"USER utente"});
    // RFC 1939: a polite client says QUIT after a refused password.
    QTest::newRow("password refused") << Greeting() + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto",
                                                                  "S: -ERR no", "C: QUIT"}
                                      << "Errore, password errata..."
                                      << Wire({"USER utente", "PASS segreto", "QUIT"});
    // A refused LIST is reported with the same generic receive error as a refused greeting.
    QTest::newRow("list refused") << LogIn() + QStringList{"C: LIST", "S: -ERR casella bloccata"}
                                  << "Errore di ricezione..." << Wire({"USER utente", "PASS segreto", "LIST"});
    // Each silent row ends in the no-answer message because the shortened TimeOut expires during
    // the pause, at whichever step the pause falls.
    QTest::newRow("silent greeting") << QStringList{"P: 5000"} << noAnswer << QStringList{};
    QTest::newRow("silent after USER") << Greeting() + QStringList{"C: USER utente", "P: 5000"} << noAnswer
                                       << Wire({"USER utente"});
    QTest::newRow("list never ends") << LogIn() + QStringList{"C: LIST", "S: +OK", "S: 1 300", "P: 5000"}
                                     << noAnswer << Wire({"USER utente", "PASS segreto", "LIST"});
    QTest::newRow("silent during TOP") << listed + QStringList{"C: TOP 1 0", "S: +OK", "P: 5000"} << noAnswer
                                       << Wire({"USER utente", "PASS segreto", "LIST", "TOP 1 0"});
    // A close from the server gives its own message at every step, distinct from the silence
    // cases.
    QTest::newRow("closed before greeting") << QStringList{"X"} << closed << QStringList{};
    QTest::newRow("closed after USER") << Greeting() + QStringList{"C: USER utente", "X"} << closed
                                       << Wire({"USER utente"});
    QTest::newRow("closed during LIST") << LogIn() + QStringList{"C: LIST", "S: +OK", "S: 1 300", "X"} << closed
                                        << Wire({"USER utente", "PASS segreto", "LIST"});
    // The connection closes in the middle of a header block. The list is still empty afterwards,
    // even though LIST had already named a message.
    QTest::newRow("closed during TOP") << listed + QStringList{"C: TOP 1 0", "S: +OK", "S: From: a@b", "X"} << closed
                                       << Wire({"USER utente", "PASS segreto", "LIST", "TOP 1 0"});
}

// Every row, whatever step broke, must leave the same window state: the critical box titled "
// Errore", all lights off, Look shown, not connected, idle, and no rows.
void MailboxCheckTest::refusedOrBrokenSteps()
{
    QFETCH(QStringList, script);
    QFETCH(QString, message);
    QFETCH(QStringList, wire);
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    session.window.TimeOut->setInterval(300);
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{message});
    QCOMPARE(session.modals.boxes().first().title, QStringLiteral(" Errore"));
    QCOMPARE(session.modals.boxes().first().icon, QMessageBox::Critical);
    QCOMPARE(server.received(), wire);
    QCOMPARE(session.lights(), QStringLiteral("000000"));
    QVERIFY(session.window.Look->isVisible());
    QVERIFY(!session.window.Quit->isVisible());
    QVERIFY(!Module().Connected);
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
}

void MailboxCheckTest::connectFailures_data()
{
    QTest::addColumn<QString>("port");
    // The test listens on an ephemeral local port and then closes it, so a connection to that
    // number is very likely refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refusedPort = QString::number(closed.serverPort());
    closed.close();
    QTest::newRow("refused") << refusedPort;
    // The port field is free text, so a word and a number above 65535 must fail as connection
    // errors too.
    QTest::newRow("not a number") << "centodieci";
    QTest::newRow("out of range") << "70000";
}

void MailboxCheckTest::connectFailures()
{
    QFETCH(QString, port);
    // Port 0 is overwritten through the HostPort field, which is the value the check actually
    // reads.
    SessionFixture session(0);
    session.window.findChild<QLineEdit *>(QStringLiteral("HostPort"))->setText(port);
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{QStringLiteral("Errore di connessione al server...")});
    QVERIFY(session.window.Look->isVisible());
    QVERIFY(!session.window.Quit->isVisible());
    // Unlike a failure after connecting, a connection that never opened leaves Bottoni disabled.
    QVERIFY(!session.window.Bottoni->isEnabled());
    QCOMPARE(session.lights(), QStringLiteral("000000"));
}

void MailboxCheckTest::refusedTopLeavesFieldsEmpty()
{
    ScriptedPop3Server server(LogIn() + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: 2 200", "S: .", "C: TOP 1 0",
                                                    "S: -ERR messaggio sparito", "C: TOP 2 0"}
                              + TopReply(FirstHeaders));
    SessionFixture session(server.port());

    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(session.modals.boxes().size(), 0);
    // A -ERR to one TOP is not fatal. That row keeps only its size, 100 bytes shown as .1k, and
    // the next TOP still runs.
    QCOMPARE(session.row(0), (QStringList{".1k", "", "", ""}));
    QCOMPARE(session.row(1).at(3), QStringLiteral("Ciao"));
}

void MailboxCheckTest::loginAndPasswordSentUntrimmed()
{
    // The script expects the blanks around both values exactly as given. Trimming either value
    // would cause a script mismatch, and errors() would report it.
    ScriptedPop3Server server(Greeting() + QStringList{"C: USER  utente ", "S: +OK", "C: PASS  due parole ", "S: +OK",
                                                       "C: LIST", "S: +OK", "S: ."});
    SessionFixture session(server.port(), QStringLiteral(" utente "), QStringLiteral(" due parole "));

    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(session.modals.boxes().size(), 0);
}

void MailboxCheckTest::previewShowsTopOfMessage()
{
    // Lines of a dot with blanks are content; only a line that is exactly "." ends the reply.
    const QStringList body = {"S: +OK", "S: From: Anna <anna@example.org>", "S: Subject: Ciao", "S:", "S: prima riga",
                              "S:  .", "S: . ", "S: ..", "S: ultima riga", "S: ."};
    ScriptedPop3Server server(LogIn() + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: .", "C: TOP 1 0"}
                              + TopReply(FirstHeaders) + QStringList{"C: TOP 1 100"} + body);
    SessionFixture session(server.port());
    session.check();

    // A double-click on a listed row fetches the message head with TOP n 100 on the connection
    // that is still open.
    session.doubleClickRow(0);

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(server.received().last(), QStringLiteral("TOP 1 100"));
    // Dot-unstuffed (RFC 1939), without the status and the closing line.
    QCOMPARE(session.window.RicezionePrincipale->toPlainText(),
             QStringLiteral("Da: Anna <anna@example.org>\nA:\nData:\nOggetto: Ciao\n\nprima riga\n .\n \n.\nultima riga"));
    // The hidden storage keeps the reply as delivered.
    QString delivered;
    for (const QString &step : body)
        delivered += step.mid(3) + QStringLiteral("\r\n");
    QCOMPARE(session.window.Ricezione->text(), delivered);
    QCOMPARE(session.window.SubjectField->text(), QStringLiteral("Ciao"));
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
}

// Neither double-click may send a preview TOP or disturb the rows being filled.
void MailboxCheckTest::doubleClickDuringCheckDoesNothing()
{
    // Once between two fetches, with the next reply still due, and once inside a wait.
    ScriptedPop3Server server(LogIn()
                              + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: 2 200", "S: 3 300", "S: .", "C: TOP 1 0"}
                              + TopReply(FirstHeaders) + QStringList{"C: TOP 2 0"} + TopReply(SecondHeaders)
                              + QStringList{"C: TOP 3 0", "P: 400"} + TopReply(FirstHeaders));
    SessionFixture session(server.port());
    int doubleClicks = 0;
    // The callback runs when TOP 3 0 arrives. The first click lands right then, and the second
    // lands 100 ms later, inside the server's pause.
    server.whenReceived(QStringLiteral("TOP 3 0"), [&] {
        // false is passed here, unlike in previewShowsTopOfMessage.
        session.doubleClickRow(0, false);
        ++doubleClicks;
        QTimer::singleShot(100, [&] {
            session.doubleClickRow(1, false);
            ++doubleClicks;
        });
    });

    session.check();

    // Both clicks must have happened before check() returned, otherwise the test would prove
    // nothing.
    QCOMPARE(doubleClicks, 2);
    // There is no fourth TOP, so neither click sent a request in the middle of the check.
    QCOMPARE(server.received(), Wire({"USER utente", "PASS segreto", "LIST", "TOP 1 0", "TOP 2 0", "TOP 3 0"}));
    QCOMPARE(session.row(0).at(3), QStringLiteral("Ciao"));
    QCOMPARE(session.row(1).at(3), QStringLiteral("Fattura"));
    QCOMPARE(session.row(2).at(3), QStringLiteral("Ciao"));
}

void MailboxCheckTest::secondCheckStartsFromEmptyList()
{
    const QStringList oneMessage = LogIn() + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: .", "C: TOP 1 0"}
        + TopReply(FirstHeaders);
    // The single script serves both sessions, with the steps between them ending the first
    // connection and taking a second one.
    ScriptedPop3Server server(oneMessage + QStringList{"E", "A"} + LogIn()
                              + QStringList{"C: LIST", "S: +OK", "S: ."});
    SessionFixture session(server.port());
    session.check();
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 1);

    // check() starts only from the Look state, which the close after the first session would
    // normally restore.
    session.window.Look->show(); // as after the server closed the first session
    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    // The second mailbox is empty, so any row still present would have to be left over from the
    // first check.
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    QCOMPARE(session.window.ListaMessaggi->count(), 0);
}

QTEST_MAIN(MailboxCheckTest)
#include "tst_mailboxcheck.moc"
