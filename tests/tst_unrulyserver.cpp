// The main window against servers that break the rules: lines nobody asked
// for, replies that never end, lines without CR. Each ends the session with
// a box that says so, sends nothing more, and keeps the process small.
#include "app/modulestate.h"
#include "app/storagebox.h"
#include "checkscripts.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Texts compared exactly: Reception for a line no command asked for, TooLong for a reply that
// never ends, and Deleted for a row once its deletion is acknowledged.
const QString Reception = QStringLiteral("Errore di ricezione...");
const QString TooLong = QStringLiteral("Errore, risposta troppo lunga dal server...");
const QString Deleted = QStringLiteral("*ELIMINATO*");

// The box's detail for a line that no command asked for.
QString Unasked(const QString &line)
{
    // An empty line stands for a failure with no detail, so rows with "" expect an empty detail
    // rather than the bare prefix.
    return line.isEmpty() ? QString() : QStringLiteral("Riga inattesa dal server: ") + line;
}

// Logged in on a server without CAPA, so without pipelining: one command at a time.
const QStringList LoggedIn = {"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK",
                              "C: PASS segreto", "S: +OK"};
// The commands the server receives for that login, in order.
const QStringList LoginWire = {"CAPA", "USER utente", "PASS segreto"};

// The process's peak resident memory in MB.
double PeakMegabytes()
{
    // Reads /proc/self/status, which exists on Linux. Where it cannot be opened, the function
    // returns 0 and the memory checks always pass.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Well beyond any budget of a reply held in memory, well within what a test may use.
constexpr double MaxPeakMegabytes = 400;

} // namespace

class UnrulyServerTest : public QObject {
    Q_OBJECT
private slots:
    void checkEndsOnBrokenReplies_data();
    void checkEndsOnBrokenReplies();
    void closeRightBehindAReply_data();
    void closeRightBehindAReply();
    void deletionIsJudgedOnItsOwnReply_data();
    void deletionIsJudgedOnItsOwnReply();
    void strayLineWhileIdleEndsSession();
    void bareLineFeedsAreLineEnds();
    void hugePreviewIsCut();
    void endlessPreviewEndsSession();
};

void UnrulyServerTest::checkEndsOnBrokenReplies_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<int>("rows");

    // Logged in, two messages listed, and the first message's header fetched; the rows build on
    // this with what the server does next.
    const QStringList listed = LoggedIn + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: 2 200", "S: .",
                                                      "C: TOP 1 0", "S: +OK", "S: Subject: uno", "S:"};
    const QStringList listWire = LoginWire + QStringList{"LIST", "TOP 1 0"};

    // The stray line arrives in the same write as the TOP terminator, so the client must look at
    // what follows a complete reply. No row is added for message 1.
    QTest::newRow("stray line after a complete TOP reply")
        << listed + QStringList{"R: .\r\n-ERR stray line\r\n", "E"} << Reception << "-ERR stray line" << listWire
        << 0;
    // Here the first header is accepted, giving one row, and the stray line follows the second
    // TOP's terminator.
    QTest::newRow("line after a reply's terminator, later")
        << listed + QStringList{"S: .", "C: TOP 2 0", "S: +OK", "S: Subject: due", "S:", "R: .\r\n+OK avanzo\r\n", "E"}
        << Reception << "+OK avanzo" << listWire + QStringList{"TOP 2 0"} << 1;
    QTest::newRow("two lines to USER")
        << QStringList{"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER utente", "R: +OK\r\n+OK di nuovo\r\n", "E"}
        << Reception << "+OK di nuovo" << QStringList{"CAPA", "USER utente"} << 0;
    // Even the greeting is checked: the client sends nothing, so the wire list is empty.
    QTest::newRow("two lines of greeting")
        << QStringList{"R: +OK pronto\r\n+OK pronto davvero\r\n", "E"} << Reception << "+OK pronto davvero"
        << QStringList{} << 0;
    // The header section never ends. The session must end with TooLong and no detail, and the
    // flood must not push the process past the memory ceiling.
    QTest::newRow("endless header section")
        << LoggedIn + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: .", "C: TOP 1 0", "S: +OK",
                                  "F: X-Riempitivo: " + QString(200, u'x')}
        << TooLong << "" << LoginWire + QStringList{"LIST", "TOP 1 0"} << 0;
    QTest::newRow("endless listing") << LoggedIn + QStringList{"C: LIST", "S: +OK", "F: 1 120"} << TooLong << ""
                                     << LoginWire + QStringList{"LIST"} << 0;
    QTest::newRow("endless capabilities")
        << QStringList{"S: +OK pronto", "C: CAPA", "S: +OK", "F: X-CAPACITA"} << TooLong << "" << QStringList{"CAPA"}
        << 0;
    // A 70000-character line without a line end gets its own message and ends the session before
    // any LIST entry is used.
    QTest::newRow("line longer than the socket takes")
        << LoggedIn + QStringList{"C: LIST", "S: +OK", "R: 1 " + QString(70000, u'9'), "E"}
        << "Errore, riga troppo lunga dal server..." << "" << LoginWire + QStringList{"LIST"} << 0;
}

void UnrulyServerTest::checkEndsOnBrokenReplies()
{
    QFETCH(QStringList, script);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(QStringList, wire);
    QFETCH(int, rows);
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    // The answer to the box is queued before check(), which is what brings the box up.
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts().join(u'|'), message);
    QCOMPARE(session.modals.boxes().first().detail, Unasked(detail));
    // The client closes its side instead of sending QUIT, and received() shows that nothing went
    // out after the broken reply.
    QTRY_VERIFY(server.clientHasClosed());
    QCOMPARE(server.received(), wire);
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), rows);
    QVERIFY(session.window.Look->isVisible());
    // Module() holds the connection state the window uses; after the failure it must be
    // disconnected and idle.
    QVERIFY(!Module().Connected);
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
    // Nothing of an endless reply is kept.
    QVERIFY(session.window.ListaMessaggi->count() <= 2);
    // The measured peak goes into the failure message, so a breach shows by how much it went over.
    QVERIFY2(PeakMegabytes() < MaxPeakMegabytes, qPrintable(QString::number(PeakMegabytes())));
}

void UnrulyServerTest::closeRightBehindAReply_data()
{
    QTest::addColumn<QStringList>("closing");
    // The close comes in the same segment as the TOP reply in one row, and after a pause in the
    // other. Both must show the reply and then report the close.
    QTest::newRow("in the reply's segment") << QStringList{"R: +OK\r\nSubject: uno\r\n\r\n.\r\n", "X"};
    QTest::newRow("a moment later") << QStringList{"R: +OK\r\nSubject: uno\r\n\r\n.\r\n", "P: 100", "X"};
}

// The reply that came is shown; the close is told as a close.
void UnrulyServerTest::closeRightBehindAReply()
{
    QFETCH(QStringList, closing);
    ScriptedPop3Server server(LoggedIn + QStringList{"C: LIST", "S: +OK", "S: 1 100", "S: 2 200", "S: .", "C: TOP 1 0"}
                              + closing);
    SessionFixture session(server.port());
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{QStringLiteral("Errore, connessione chiusa dal server...")});
    // Only the first message's header arrived, so there is one row, and its fourth column is that
    // message's subject.
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 1);
    QCOMPARE(session.row(0).at(3), QStringLiteral("uno"));
    QVERIFY(session.window.Look->isVisible());
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
}

void UnrulyServerTest::deletionIsJudgedOnItsOwnReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("boxes");
    // Refused, with a positive line behind: the refusal is the DELE's reply, and what the user reads.
    QTest::newRow("refusal, then +OK") << "-ERR message is locked\r\n+OK\r\n"
                                       << "Risposta del server: -ERR message is locked" << QStringList{Reception};
    // Acknowledged, then a line nobody asked for: the session ends without QUIT, so nothing is deleted.
    QTest::newRow("+OK, then a stray line")
        << "+OK\r\n-ERR stray line\r\n" << Unasked("-ERR stray line")
        << QStringList{Reception, QStringLiteral("Errore, i messaggi non sono stati eliminati dal server...")};
}

void UnrulyServerTest::deletionIsJudgedOnItsOwnReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, detail);
    QFETCH(QStringList, boxes);
    // The script continues after a completed check with one DELE, answered with the row's reply in
    // a single write.
    ScriptedPop3Server server(CheckedMailbox(3) + QStringList{"C: DELE 1", "R: " + reply, "E"});
    SessionFixture session(server.port());
    session.check();
    // Rows 0 and 2 are selected, yet only DELE 1 reaches the server, because its reply ends the
    // session before a second DELE goes out.
    for (int row : {0, 2})
        session.window.lvMessaggi->topLevelItem(row)->setSelected(true);
    // Two answers are queued, one for each box the row expects.
    session.modals.pressInBox(QMessageBox::Ok).pressInBox(QMessageBox::Ok);

    QTest::mouseClick(session.window.Cancella, Qt::LeftButton);

    QTRY_COMPARE(session.modals.boxTexts(), boxes);
    QCOMPARE(session.modals.boxes().first().detail, detail);
    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.received().last(), QStringLiteral("DELE 1"));
    // Row 0 keeps its first column instead of Deleted, and its list entry is not marked, since
    // nothing was deleted.
    QCOMPARE(session.row(0).at(0), QStringLiteral("1.k"));
    QVERIFY(session.window.ListaMessaggi->item(0)->text() != Deleted);
}

void UnrulyServerTest::strayLineWhileIdleEndsSession()
{
    // After the check the server pauses, then sends a line while the client is idle. The window
    // must notice it with no command pending.
    ScriptedPop3Server server(CheckedMailbox(2) + QStringList{"P: 100", "S: -ERR stray line", "E"});
    SessionFixture session(server.port());
    session.modals.pressInBox(QMessageBox::Ok);
    session.check();
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 2);

    QTRY_COMPARE(session.modals.boxTexts(), QStringList{Reception});
    QCOMPARE(session.modals.boxes().first().detail, Unasked(QStringLiteral("-ERR stray line")));
    QTRY_VERIFY(server.scriptDone());
    QVERIFY(session.window.Look->isVisible());

    // The rows stay, but no command can reach the server any more.
    session.window.lvMessaggi->topLevelItem(1)->setSelected(true);
    // Deleting after the session has ended brings up the no-connection box instead of sending DELE
    // 2.
    session.modals.pressInBox(QMessageBox::Ok);
    QTest::mouseClick(session.window.Cancella, Qt::LeftButton);
    QTRY_COMPARE(session.modals.boxTexts().last(), QStringLiteral("Errore, nessuna connessione aperta con il server..."));
    QVERIFY(!server.received().contains(QStringLiteral("DELE 2")));
}

void UnrulyServerTest::bareLineFeedsAreLineEnds()
{
    // Every server line ends in LF alone. The client must read each as a line and finish the check
    // without any box.
    ScriptedPop3Server server({"R: +OK pronto\n", "C: CAPA", "R: -ERR\n", "C: USER utente", "R: +OK\n",
                               "C: PASS segreto", "R: +OK\n", "C: LIST", "R: +OK\n1 100\n2 2000\n.\n", "C: TOP 1 0",
                               "R: +OK\nFrom: a@b\nSubject: uno\n\n.\n", "C: TOP 2 0", "R: -ERR sparito\n"});
    SessionFixture session(server.port());

    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(session.modals.boxes().size(), 0);
    // The fetched header fills the first row. The second TOP is refused, so its row keeps only its
    // first column.
    QCOMPARE(session.row(0), (QStringList{".1k", "a@b", "", "uno"}));
    QCOMPARE(session.row(1), (QStringList{"2.k", "", "", ""}));
    QVERIFY(session.window.lvMessaggi->isEnabled());
}

void UnrulyServerTest::hugePreviewIsCut()
{
    QStringList reply{"C: TOP 1 100", "S: +OK", "S: Subject: enorme", "S:"};
    const QString line = QString(99, u'z');
    // 60000 lines of 99 characters plus line ends come to about 6 MB, well past the 4 MB the
    // preview may show.
    for (int number = 0; number < 60000; ++number) // some 6 MB of body
        reply << QStringLiteral("S: ") + line;
    reply << "S: .";
    ScriptedPop3Server server(CheckedMailbox(1) + reply + QStringList{"C: DELE 1", "S: +OK"});
    SessionFixture session(server.port());
    session.check();

    session.doubleClickRow(0);

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(session.modals.boxes().size(), 0);
    const QString shown = session.window.RicezionePrincipale->toPlainText();
    // The shown text starts with the header labels and the first body line, and ends with a whole
    // body line and the "[...]" marker, so the cut falls between lines.
    QVERIFY(shown.startsWith(QStringLiteral("Da:\nA:\nData:\nOggetto: enorme\n\n") + line + u'\n'));
    QVERIFY(shown.endsWith(line + QStringLiteral("\n[...]")));
    QVERIFY(shown.size() <= 4 * 1024 * 1024);
    QCOMPARE(session.window.SubjectField->text(), QStringLiteral("enorme"));

    // The session goes on: the rest of the reply was read and dropped.
    session.window.lvMessaggi->topLevelItem(0)->setSelected(true);
    // The DELE gets its +OK only after the whole body has been sent, so the client must have read
    // the rest of the reply to its end to see the row marked.
    QTest::mouseClick(session.window.Cancella, Qt::LeftButton);
    QTRY_VERIFY(server.scriptDone());
    // The server is done once it has sent its +OK; the window marks the row when it has read it.
    QTRY_COMPARE(session.row(0).at(0), Deleted);
}

void UnrulyServerTest::endlessPreviewEndsSession()
{
    // A header line is followed by a body line that never ends. The preview must give up with
    // TooLong instead of growing toward the memory ceiling.
    ScriptedPop3Server server(CheckedMailbox(1)
                              + QStringList{"C: TOP 1 100", "S: +OK", "F: " + QString(8000, u'z')});
    SessionFixture session(server.port());
    session.check();
    // Here the answer is queued after check(), because the box only comes with the preview.
    session.modals.pressInBox(QMessageBox::Ok);

    session.doubleClickRow(0);

    QCOMPARE(session.modals.boxTexts(), QStringList{TooLong});
    QTRY_VERIFY(server.scriptDone());
    QVERIFY(session.window.Look->isVisible());
    QVERIFY2(PeakMegabytes() < MaxPeakMegabytes, qPrintable(QString::number(PeakMegabytes())));
}

QTEST_MAIN(UnrulyServerTest)
#include "tst_unrulyserver.moc"
