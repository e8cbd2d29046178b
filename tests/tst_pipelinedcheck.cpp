// The mailbox check on a server that offers PIPELINING: a window of TOP
// commands in flight, rows in message order, and every way of ending the
// check that a one-at-a-time check has.
#include "app/modulestate.h"
#include "app/windowsession.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// How many TOP commands of a mailbox of count messages the check keeps in
// flight: at least 1024, and at least 32 KB of command text.
int WindowFor(int count)
{
    qsizetype bytes = 0;
    int commands = 0;
    while (commands < count && (commands < 1024 || bytes < 32 * 1024))
        bytes += QStringLiteral("TOP %1 0\r\n").arg(++commands).size();
    return commands;
}

// USER and PASS go together to a server that pipelines and lists USER; nothing goes behind PASS.
QStringList LoggedIn(const QStringList &capabilities)
{
    QStringList script{"S: +OK pronto", "C: CAPA"};
    if (capabilities.isEmpty()) {
        script << "S: -ERR";
    } else {
        script << "S: +OK";
        for (const QString &capability : capabilities)
            script << QStringLiteral("S: ") + capability;
        script << "S: .";
    }
    if (capabilities.contains("PIPELINING") && capabilities.contains("USER"))
        return script + QStringList{"C: USER utente", "C: PASS segreto", "S: +OK", "S: +OK"};
    return script + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK"};
}

const QStringList Pipelining = LoggedIn({"USER", "TOP", "PIPELINING"});

QStringList Listed(int count)
{
    QStringList script{"C: LIST", "S: +OK"};
    for (int number = 1; number <= count; ++number)
        script << QStringLiteral("S: %1 %2").arg(number).arg(number * 100);
    return script << "S: .";
}

QString Top(int number)
{
    return QStringLiteral("C: TOP %1 0").arg(number);
}

QString Reply(int number)
{
    return QStringLiteral("R: +OK\r\nSubject: messaggio %1\r\n\r\n.\r\n").arg(number);
}

// The check is over only once a NOOP behind the last TOP is answered: the
// replies were each their own command's.
const QString Noop = QStringLiteral("C: NOOP");
const QString NoopReply = QStringLiteral("S: +OK");

// The dialogue a sliding window gives: the first window of commands at
// once, then one more command as each reply is in; with pipelining, the NOOP last.
QStringList SlidingWindow(int count, int window, bool pipelined)
{
    QStringList script;
    for (int number = 1; number <= qMin(count, window); ++number)
        script << Top(number);
    if (pipelined && window >= count)
        script << Noop;
    for (int number = 1; number <= count; ++number) {
        script << Reply(number);
        if (number + window <= count)
            script << Top(number + window);
        if (pipelined && number + window == count)
            script << Noop;
    }
    if (pipelined)
        script << NoopReply;
    return script;
}

QStringList LoginWire()
{
    return {"CAPA", "USER utente", "PASS segreto", "LIST"};
}

} // namespace

class PipelinedCheckTest : public QObject {
    Q_OBJECT
private slots:
    void rowsComeInMessageOrder();
    void windowIsBounded();
    void oneAtATimeWithoutPipelining_data();
    void oneAtATimeWithoutPipelining();
    void failureInsideTheWindow_data();
    void failureInsideTheWindow();
    void replyOutOfStepEmptiesTheList_data();
    void replyOutOfStepEmptiesTheList();
    void esciSendsQuitAfterWhatIsInFlight();
    void esciBetweenAReplyAndItsRow();
    void progressShowsInTitle();
};

void PipelinedCheckTest::rowsComeInMessageOrder()
{
    // All four commands must be in before any reply goes out; the replies
    // come in one segment, the third one refused.
    ScriptedPop3Server server(Pipelining + Listed(4)
                              + QStringList{Top(1), Top(2), Top(3), Top(4), Noop,
                                            "R: +OK\r\nFrom: a@b\r\nSubject: uno\r\n\r\n.\r\n+OK\r\nSubject: due\r\n"
                                            "\r\n.\r\n-ERR sparito\r\n+OK\r\nTo: c@d\r\nSubject: quattro\r\n\r\n.\r\n"
                                            "+OK\r\n"});
    SessionFixture session(server.port());

    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(session.modals.boxes().size(), 0);
    QCOMPARE(session.row(0), (QStringList{".1k", "a@b", "", "uno"}));
    QCOMPARE(session.row(1), (QStringList{".2k", "", "", "due"}));
    QCOMPARE(session.row(2), (QStringList{".3k", "", "", ""}));
    QCOMPARE(session.row(3), (QStringList{".4k", "", "c@d", "quattro"}));
    QVERIFY(session.window.lvMessaggi->isEnabled());
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
    QTRY_COMPARE(session.lights(), QStringLiteral("111101"));
}

void PipelinedCheckTest::windowIsBounded()
{
    const int count = 4000;
    const int window = WindowFor(count);
    QVERIFY(window > 1024 && window < count);
    // Held back for a moment once the window is full: whatever the client sends meanwhile is too much.
    // The first window, a pause, its replies; then the rest, which the client
    // sends as the replies free the window.
    QStringList script = Pipelining + Listed(count);
    for (int number = 1; number <= window; ++number)
        script << Top(number);
    script << QStringLiteral("P: 300");
    for (int number = 1; number <= window; ++number)
        script << Reply(number);
    for (int number = window + 1; number <= count; ++number)
        script << Top(number);
    script << Noop;
    for (int number = window + 1; number <= count; ++number)
        script << Reply(number);
    script << NoopReply;
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    qsizetype sentWhileHeld = -1;
    server.whenReceived(QStringLiteral("TOP %1 0").arg(window), [&] {
        QTimer::singleShot(150, [&] { sentWhileHeld = server.received().size(); });
    });

    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(sentWhileHeld, LoginWire().size() + window);
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), count);
    QCOMPARE(session.row(count - 1).at(3), QStringLiteral("messaggio %1").arg(count));
}

void PipelinedCheckTest::oneAtATimeWithoutPipelining_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::newRow("CAPA refused") << QStringList{};
    QTest::newRow("capabilities without PIPELINING") << QStringList{"USER", "TOP"};
}

void PipelinedCheckTest::oneAtATimeWithoutPipelining()
{
    QFETCH(QStringList, capabilities);
    ScriptedPop3Server server(LoggedIn(capabilities) + Listed(3) + QStringList{Top(1), "P: 300"}
                              + SlidingWindow(3, 1, false).mid(1));
    SessionFixture session(server.port());
    QStringList sentBeforeFirstReply;
    server.whenReceived(QStringLiteral("TOP 1 0"), [&] {
        QTimer::singleShot(150, [&] { sentBeforeFirstReply = server.received(); });
    });

    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(sentBeforeFirstReply, LoginWire() + QStringList{"TOP 1 0"});
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 3);
}

void PipelinedCheckTest::failureInsideTheWindow_data()
{
    QTest::addColumn<QStringList>("afterFirstReply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rows");
    QTest::newRow("server closes") << QStringList{"S: +OK", "X"}
                                   << QStringLiteral("Errore, connessione chiusa dal server...") << 1;
    // Silence inside the window may be a reply whose closing line went
    // missing: the rows that came before it cannot be trusted.
    QTest::newRow("server falls silent") << QStringList{"S: +OK", "P: 3000"}
                                         << QStringLiteral("Errore, il server non risponde...") << 0;
}

void PipelinedCheckTest::failureInsideTheWindow()
{
    QFETCH(QStringList, afterFirstReply);
    QFETCH(QString, message);
    QFETCH(int, rows);
    ScriptedPop3Server server(Pipelining + Listed(3) + QStringList{Top(1), Top(2), Top(3), Noop, Reply(1)}
                              + afterFirstReply);
    SessionFixture session(server.port());
    session.window.TimeOut->setInterval(300);
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{message});
    QCOMPARE(server.received(), (LoginWire() + QStringList{"TOP 1 0", "TOP 2 0", "TOP 3 0", "NOOP"}));
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), rows);
    QCOMPARE(session.lights(), QStringLiteral("000000"));
    QVERIFY(session.window.Look->isVisible());
    QVERIFY(!Module().Connected);
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
}

void PipelinedCheckTest::replyOutOfStepEmptiesTheList_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("replies");
    QTest::newRow("stray -ERR") << 3 << QStringList{"S: -ERR strano", Reply(1), Reply(2), Reply(3), NoopReply};
    QTest::newRow("doubled dot") << 3 << QStringList{Reply(1), "S: .", Reply(2), Reply(3), NoopReply};
    QTest::newRow("status line that is neither")
        << 3 << QStringList{Reply(1), "S: Subject: ?", Reply(2), Reply(3), NoopReply};
    // A stray line before TOP 2's reply: every TOP has a reply (row 2 empty,
    // rows 3 to 5 messages 2 to 4) before the last reply comes.
    QTest::newRow("stray -ERR, last reply late")
        << 5 << QStringList{Reply(1), "S: -ERR strano", Reply(2), Reply(3), Reply(4), "P: 300", Reply(5), NoopReply};
    // The last reply's status line answers the NOOP; the rest of it comes once the rows are shown.
    QTest::newRow("stray -ERR, the last reply's rest after the rows")
        << 5
        << QStringList{Reply(1), "S: -ERR strano", Reply(2), Reply(3), Reply(4), "S: +OK", "P: 300",
                       "R: Subject: messaggio 5\r\n\r\n.\r\n", NoopReply};
    QTest::newRow("stray line after the check") << 3 << QStringList{Reply(1), Reply(2), Reply(3), NoopReply, "P: 300",
                                                                     "S: -ERR strano"};
}

// POP3 replies carry no message number: once one is out of step, no row
// that came from the window can be trusted, whenever that shows, and the
// user is told why the list is empty.
void PipelinedCheckTest::replyOutOfStepEmptiesTheList()
{
    QFETCH(int, count);
    QFETCH(QStringList, replies);
    QStringList script = Pipelining + Listed(count);
    for (int number = 1; number <= count; ++number)
        script << Top(number);
    ScriptedPop3Server server(script + QStringList{Noop} + replies);
    SessionFixture session(server.port());
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QTRY_COMPARE(session.modals.boxTexts(), QStringList{QStringLiteral("Errore di ricezione...")});
    QVERIFY2(session.modals.boxes().first().detail.endsWith(QStringLiteral("svuotato: le risposte del server non "
                                                                           "corrispondevano più ai messaggi.")),
             qPrintable(session.modals.boxes().first().detail));
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    QCOMPARE(session.window.ListaMessaggi->count(), 0);
    QTRY_VERIFY(session.window.Look->isVisible());
}

void PipelinedCheckTest::esciSendsQuitAfterWhatIsInFlight()
{
    ScriptedPop3Server server(Pipelining + Listed(5)
                              + QStringList{Top(1), Top(2), Top(3), Top(4), Top(5), Noop, "C: QUIT", Reply(1),
                                            Reply(2), Reply(3), Reply(4), Reply(5), NoopReply, "S: +OK ciao", "X"});
    SessionFixture session(server.port());
    server.whenReceived(QStringLiteral("TOP 5 0"), [&] { QTest::mouseClick(session.window.Quit, Qt::LeftButton); });

    session.check();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    QCOMPARE(session.modals.boxes().size(), 0);
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    QTRY_VERIFY(session.window.Look->isVisible());
}

// A reply's row is shown once the lines received with it are read: an Esci
// handled in between has emptied the list, and the row never comes.
void PipelinedCheckTest::esciBetweenAReplyAndItsRow()
{
    ScriptedPop3Server server(Pipelining + Listed(2)
                              + QStringList{Top(1), Top(2), Noop, Reply(1), "C: QUIT", Reply(2), NoopReply,
                                            "S: +OK ciao", "X"});
    SessionFixture session(server.port());
    connect(&session.window.session()->connection(), &Pop3Connection::topFetched, this,
            [&] { QTest::mouseClick(session.window.Quit, Qt::LeftButton); });

    session.check();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    QTRY_VERIFY(session.window.Look->isVisible());
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    QCOMPARE(session.modals.boxes().size(), 0);
}

void PipelinedCheckTest::progressShowsInTitle()
{
    const int count = 120;
    QStringList script = Pipelining + Listed(count) + SlidingWindow(count, WindowFor(count), true);
    // A pause halfway, long enough for the title to catch up.
    script.insert(script.indexOf(Reply(61)), QStringLiteral("P: 400"));
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    QStringList titles;
    connect(&session.window, &QWidget::windowTitleChanged, this, [&titles](const QString &title) { titles << title; });

    session.check();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    // Rows come in batches: the title shows where the check stood after the pause.
    const QRegularExpression progress(QStringLiteral("^Tallybox 2\\.0 - (\\d+) di 120$"));
    QVERIFY2(std::any_of(titles.cbegin(), titles.cend(),
                         [&](const QString &title) {
                             const QRegularExpressionMatch match = progress.match(title);
                             return match.hasMatch() && match.captured(1).toInt() >= 60;
                         }),
             qPrintable(titles.join(u'|')));
    // 120 messages of 100 to 12000 bytes.
    QCOMPARE(session.window.windowTitle(), QStringLiteral("Tallybox 2.0 - 120 messaggi, 726 kB"));
}

QTEST_MAIN(PipelinedCheckTest)
#include "tst_pipelinedcheck.moc"
