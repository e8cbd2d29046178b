/*
 * Tests of deleting messages and of ending the session, each run against a ScriptedPop3Server
 * whose script begins with CheckedMailbox(n) and then lists the commands the test expects. Every
 * test first calls session.check() to list n messages. It then selects rows by their POP3 numbers
 * with Select and runs deleteSelected, clicks Quit, or both. The expected boxes are queued with
 * modals.pressInBox before the action that raises them. The checks compare the lines the server
 * received after the listing, the list's first column, the box texts and the shared Module()
 * state.
 */
#include "app/modulestate.h"
#include "checkscripts.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// The text a row and its ListaMessaggi entry show once the server has acknowledged its DELE.
const QString Deleted = QStringLiteral("*ELIMINATO*");
// A session that ends without a positive reply to QUIT deletes nothing.
const QString NotDeleted = QStringLiteral("Errore, i messaggi non sono stati eliminati dal server...");

// The lines the client sent after the check had listed count messages.
QStringList AfterCheck(const ScriptedPop3Server &server, int count)
{
    // The check sends four lines before the first TOP and then one TOP per message, so these are
    // skipped. For count 7, received lines from index 11 on are returned.
    return server.received().mid(4 + count);
}

void Select(SessionFixture &session, std::initializer_list<int> rows)
{
    // Rows are counted from 1, as POP3 numbers messages, so row 2 is item 1. Earlier selections
    // are kept, not cleared.
    for (int row : rows)
        session.window.lvMessaggi->topLevelItem(row - 1)->setSelected(true);
}

QStringList FirstColumn(const SessionFixture &session)
{
    QStringList texts;
    // Column 0 holds the size text, such as "1.k", or the Deleted mark.
    for (int row = 0; row < session.window.lvMessaggi->topLevelItemCount(); ++row)
        texts << session.row(row).at(0);
    return texts;
}

} // namespace

class DeletionTest : public QObject {
    Q_OBJECT
private slots:
    void deletesSelectedRowsInOrder();
    void markedRowsAreNotDeletedAgain();
    void nothingSelectedSendsNothing();
    void refusedDeleteEndsRun();
    void failedWaitEndsRun_data();
    void failedWaitEndsRun();
    void runWithoutConnectionSendsNothing();
    void clicksDuringWaitsDoNothing();
    void quitEndsSession();
    void quitWhenServerKeepsConnectionOpen();
    void quitWithoutConnection();
    void quitDecidesWhetherDeletionsApply_data();
    void quitDecidesWhetherDeletionsApply();
    void refusedQuitIsToldAtOnce();
    void closeAfterDeleteUnmarks();
    void quitDuringCheckStopsQuietly();
    void idleLongerThanTheTimeLimitThenDelete();
};

// A session left idle is no server that fails to answer: the time limit
// counts only while a reply is due.
void DeletionTest::idleLongerThanTheTimeLimitThenDelete()
{
    ScriptedPop3Server server(CheckedMailbox(3) + QStringList{"C: DELE 2", "S: +OK"});
    SessionFixture session(server.port());
    // The 700 ms wait is more than twice this 300 ms limit. If the limit ran while nothing was
    // due, it would fire before the DELE and end the session.
    session.window.TimeOut->setInterval(300);
    session.check();
    QTest::qWait(700);
    Select(session, {2});

    session.deleteSelected();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    // Only row 2 changes, and no error box appears, so the idle time was not taken as a silent
    // server.
    QCOMPARE(FirstColumn(session), (QStringList{"1.k", Deleted, "3.k"}));
    QCOMPARE(session.modals.boxes().size(), 0);
    QVERIFY(session.window.Quit->isVisible());
}

void DeletionTest::deletesSelectedRowsInOrder()
{
    // The P: 50 step delays the reply to DELE 2, so DELE 5 must wait for it and not go out early.
    ScriptedPop3Server server(CheckedMailbox(7) + QStringList{"C: DELE 2", "P: 50", "S: +OK", "C: DELE 5", "S: +OK",
                                                      "C: DELE 7", "S: +OK"});
    SessionFixture session(server.port());
    session.check();
    Select(session, {2, 5, 7});

    session.deleteSelected();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    // The DELE commands follow the rows' order, one per selected row and none for the others.
    QCOMPARE(AfterCheck(server, 7), (QStringList{"DELE 2", "DELE 5", "DELE 7"}));
    QCOMPARE(FirstColumn(session), (QStringList{"1.k", Deleted, "3.k", "4.k", Deleted, "6.k", Deleted}));
    QCOMPARE(session.window.ListaMessaggi->item(1)->text(), Deleted);
    // An untouched row keeps its "number size" entry, here "3 3000".
    QCOMPARE(session.window.ListaMessaggi->item(2)->text(), QStringLiteral("3 3000"));
    QCOMPARE(session.row(1).at(3), QStringLiteral("messaggio 2"));
    QVERIFY(session.window.lvMessaggi->isEnabled());
    // The rows stay selected after the run, and the list is enabled again.
    QCOMPARE(session.window.lvMessaggi->selectedItems().size(), 3);
    QCOMPARE(session.modals.boxes().size(), 0);
}

void DeletionTest::markedRowsAreNotDeletedAgain()
{
    ScriptedPop3Server server(CheckedMailbox(3) + QStringList{"C: DELE 1", "S: +OK", "C: DELE 3", "S: +OK"});
    SessionFixture session(server.port());
    session.check();
    Select(session, {1});
    session.deleteSelected();

    Select(session, {3});
    // Row 1 is still selected (Select adds to the selection), yet only DELE 3 goes out: a row
    // already marked is not deleted again.
    session.deleteSelected();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(AfterCheck(server, 3), (QStringList{"DELE 1", "DELE 3"}));
    QCOMPARE(FirstColumn(session), (QStringList{Deleted, "2.k", Deleted}));
}

void DeletionTest::nothingSelectedSendsNothing()
{
    ScriptedPop3Server server(CheckedMailbox(2));
    SessionFixture session(server.port());
    session.check();

    session.deleteSelected();

    // With no selection, not a single command follows the listing.
    QCOMPARE(AfterCheck(server, 2), QStringList{});
    QVERIFY(session.window.lvMessaggi->isEnabled());
}

void DeletionTest::refusedDeleteEndsRun()
{
    ScriptedPop3Server server(CheckedMailbox(3) + QStringList{"C: DELE 1", "S: +OK", "C: DELE 2", "S: -ERR non posso"});
    SessionFixture session(server.port());
    session.check();
    Select(session, {1, 2, 3});
    // Two boxes are queued: one for the refused DELE 2, and one saying the deletions were lost.
    // DELE 3 is never sent.
    session.modals.pressInBox(QMessageBox::Ok).pressInBox(QMessageBox::Ok);

    session.deleteSelected();

    QCOMPARE(session.modals.boxTexts(), (QStringList{QStringLiteral("Errore di ricezione..."), NotDeleted}));
    QCOMPARE(AfterCheck(server, 3), (QStringList{"DELE 1", "DELE 2"}));
    // DELE 1 was acknowledged, but never applied: the row shows the truth again.
    QCOMPARE(FirstColumn(session), (QStringList{"1.k", "2.k", "3.k"}));
    QCOMPARE(session.window.ListaMessaggi->item(0)->text(), QStringLiteral("1 1000"));
    // The refusal ends the session: the list is disabled, Look is back and every light is off.
    QVERIFY(!session.window.lvMessaggi->isEnabled());
    QVERIFY(session.window.Look->isVisible());
    QCOMPARE(session.lights(), QStringLiteral("000000"));
}

void DeletionTest::failedWaitEndsRun_data()
{
    QTest::addColumn<QString>("serverAfterSecondDele");
    QTest::addColumn<QStringList>("messages");
    // A pause longer than the 300 ms limit makes the server silent. Its box comes before the one
    // about lost deletions.
    QTest::newRow("silent") << "P: 5000" << QStringList{"Errore, il server non risponde...", NotDeleted};
    // The close is met first, and with it the loss of the deletions.
    QTest::newRow("closed") << "X" << QStringList{NotDeleted, "Errore, connessione chiusa dal server..."};
}

void DeletionTest::failedWaitEndsRun()
{
    QFETCH(QString, serverAfterSecondDele);
    QFETCH(QStringList, messages);
    ScriptedPop3Server server(CheckedMailbox(3) + QStringList{"C: DELE 1", "S: +OK", "C: DELE 2", serverAfterSecondDele});
    SessionFixture session(server.port());
    session.check();
    // The limit is shortened only after the check, so the listing itself runs with the usual
    // limit.
    session.window.TimeOut->setInterval(300);
    Select(session, {1, 2, 3});
    session.modals.pressInBox(QMessageBox::Ok).pressInBox(QMessageBox::Ok);

    session.deleteSelected();

    QCOMPARE(session.modals.boxTexts(), messages);
    QCOMPARE(AfterCheck(server, 3), (QStringList{"DELE 1", "DELE 2"}));
    QCOMPARE(FirstColumn(session), (QStringList{"1.k", "2.k", "3.k"}));
    QVERIFY(!session.window.lvMessaggi->isEnabled());
    QVERIFY(session.window.Look->isVisible());
    // Either failure leaves the shared state disconnected.
    QVERIFY(!Module().Connected);
}

void DeletionTest::runWithoutConnectionSendsNothing()
{
    ScriptedPop3Server server(CheckedMailbox(2) + QStringList{"X"});
    SessionFixture session(server.port());
    session.check();
    QTRY_VERIFY(session.window.Look->isVisible()); // the server has closed the session
    Select(session, {1});
    // One box is expected, for the missing connection.
    session.modals.pressInBox(QMessageBox::Ok);

    session.deleteSelected();

    QCOMPARE(session.modals.boxTexts(),
             QStringList{QStringLiteral("Errore, nessuna connessione aperta con il server...")});
    QCOMPARE(AfterCheck(server, 2), QStringList{});
    QCOMPARE(FirstColumn(session), (QStringList{"1.k", "2.k"}));
    // Nothing was sent, so no row is marked and the list stays enabled.
    QVERIFY(session.window.lvMessaggi->isEnabled());
}

void DeletionTest::clicksDuringWaitsDoNothing()
{
    // A click on Cancella while the check fetches headers, with a row already
    // listed and the next reply still due, and a second one while a run waits.
    QStringList script = CheckedMailbox(3);
    // A pause right after TOP 3 0 keeps that reply due while the hook below clicks.
    script.insert(script.indexOf(QStringLiteral("C: TOP 3 0")) + 1, QStringLiteral("P: 200"));
    ScriptedPop3Server server(script + QStringList{"C: DELE 1", "P: 200", "S: +OK", "C: DELE 2", "S: +OK"});
    SessionFixture session(server.port());
    // The hook runs when the server receives TOP 3 0, that is, in the middle of the check. It
    // selects row 1 and clicks Cancella.
    server.whenReceived(QStringLiteral("TOP 3 0"), [&] {
        Select(session, {1});
        QTest::mouseClick(session.window.Cancella, Qt::LeftButton);
    });
    session.check();
    // That click sent no DELE, either during the check or after it.
    QCOMPARE(AfterCheck(server, 3), QStringList{});

    Select(session, {1, 2});
    // A second click lands while DELE 1 waits its 200 ms. The run still sends exactly one DELE per
    // selected row.
    server.whenReceived(QStringLiteral("DELE 1"), [&] { QTest::mouseClick(session.window.Cancella, Qt::LeftButton); });
    session.deleteSelected();

    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(AfterCheck(server, 3), (QStringList{"DELE 1", "DELE 2"}));
    QCOMPARE(FirstColumn(session), (QStringList{Deleted, Deleted, "3.k"}));
}

void DeletionTest::quitEndsSession()
{
    ScriptedPop3Server server(CheckedMailbox(2) + QStringList{"C: QUIT", "P: 100", "S: +OK ciao", "X"});
    SessionFixture session(server.port());
    session.check();
    session.window.RicezionePrincipale->setPlainText(QStringLiteral("anteprima"));

    QTest::mouseClick(session.window.Quit, Qt::LeftButton);

    // The list and the preview go at once, before the server answers.
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    // The list empties and is disabled at the click. Quit stays visible until the server has
    // closed.
    QVERIFY(!session.window.lvMessaggi->isEnabled());
    QCOMPARE(session.window.RicezionePrincipale->toPlainText(), QString());
    QVERIFY(session.window.Quit->isVisible());
    QTRY_VERIFY(session.window.Look->isVisible());
    // After the server's close, Look takes Quit's place and every light goes off.
    QVERIFY(!session.window.Quit->isVisible());
    QCOMPARE(session.lights(), QStringLiteral("000000"));
    QCOMPARE(AfterCheck(server, 2), QStringList{"QUIT"});
    // ListaMessaggi keeps its two entries, although the tree of rows was cleared.
    QCOMPARE(session.window.ListaMessaggi->count(), 2);
    QCOMPARE(session.modals.boxes().size(), 0);
}

void DeletionTest::quitWhenServerKeepsConnectionOpen()
{
    // The server replies to QUIT but never closes, so the client has to close the connection
    // itself.
    ScriptedPop3Server server(CheckedMailbox(1) + QStringList{"C: QUIT", "S: +OK ciao"});
    SessionFixture session(server.port());
    session.check();
    // The short limit keeps the wait for the close brief.
    session.window.TimeOut->setInterval(300);

    QTest::mouseClick(session.window.Quit, Qt::LeftButton);

    QTRY_VERIFY(session.window.Look->isVisible());
    QVERIFY(!Module().Connected);
    // The connection ends from the client's side, and no box is shown.
    QTRY_VERIFY(server.clientHasClosed());
    QCOMPARE(session.modals.boxes().size(), 0);
}

void DeletionTest::quitWithoutConnection()
{
    // An empty script: the server expects nothing, and Quit with no session open must send
    // nothing.
    ScriptedPop3Server server({});
    SessionFixture session(server.port());

    session.window.Quit->click();

    QVERIFY(session.window.Look->isVisible());
    QVERIFY(!session.window.Quit->isVisible());
    QCOMPARE(server.received(), QStringList{});
    QCOMPARE(session.modals.boxes().size(), 0);
}

void DeletionTest::quitDuringCheckStopsQuietly()
{
    QStringList script = CheckedMailbox(3);
    // The script is cut after the TOP 2 0 line, so the server never answers it and next expects
    // QUIT.
    script = script.mid(0, script.indexOf(QStringLiteral("C: TOP 2 0")) + 1);
    ScriptedPop3Server server(script + QStringList{"C: QUIT", "S: +OK ciao", "X"});
    SessionFixture session(server.port());
    // Quit is clicked while the reply to TOP 2 0 is still due.
    server.whenReceived(QStringLiteral("TOP 2 0"),
                 [&] { QTest::mouseClick(session.window.Quit, Qt::LeftButton); });

    session.check();

    // QUIT still goes out although the check drops the connection at once.
    QTRY_COMPARE(server.received().mid(4), (QStringList{"TOP 1 0", "TOP 2 0", "QUIT"}));
    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(session.modals.boxes().size(), 0);
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
    QTRY_VERIFY(session.window.Look->isVisible());
    // The shared receive mode returns to Idle, and no box is raised.
    QCOMPARE(Module().ReceiveMode, qint16(Idle));
}

void DeletionTest::quitDecidesWhetherDeletionsApply_data()
{
    QTest::addColumn<QStringList>("afterQuit");
    QTest::addColumn<bool>("applied");
    // Only a positive reply to QUIT keeps the deletions. A refusal, a close with no reply, or
    // silence past the 300 ms limit all lose them.
    QTest::newRow("QUIT accepted") << QStringList{"S: +OK ciao", "X"} << true;
    QTest::newRow("QUIT refused") << QStringList{"S: -ERR some deleted messages not removed", "X"} << false;
    QTest::newRow("closed without a reply") << QStringList{"X"} << false;
    QTest::newRow("no reply, connection kept") << QStringList{"P: 2000"} << false;
}

void DeletionTest::quitDecidesWhetherDeletionsApply()
{
    QFETCH(QStringList, afterQuit);
    QFETCH(bool, applied);
    ScriptedPop3Server server(CheckedMailbox(2) + QStringList{"C: DELE 2", "S: +OK", "C: QUIT"} + afterQuit);
    SessionFixture session(server.port());
    session.check();
    session.window.TimeOut->setInterval(300);
    Select(session, {2});
    session.deleteSelected();
    // The box about lost deletions is queued only when it is expected.
    if (!applied)
        session.modals.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(session.window.Quit, Qt::LeftButton);

    QTRY_VERIFY(session.window.Look->isVisible());
    QTRY_COMPARE(session.modals.boxTexts(), applied ? QStringList() : QStringList{NotDeleted});
    // Row 2's ListaMessaggi entry keeps the Deleted mark only when QUIT was accepted. Otherwise it
    // is back to "2 2000".
    QCOMPARE(session.window.ListaMessaggi->item(1)->text(), applied ? Deleted : QStringLiteral("2 2000"));
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
}

// A server that refuses QUIT and stays connected: the user hears at its
// reply that the deletions did not apply, not after the time limit.
void DeletionTest::refusedQuitIsToldAtOnce()
{
    ScriptedPop3Server server(CheckedMailbox(2) + QStringList{"C: DELE 2", "S: +OK", "C: QUIT", "S: -ERR non eliminati"});
    SessionFixture session(server.port());
    session.check();
    // The limit is the default 30000 ms, ten times the 3000 ms the box is given below. So the box
    // must come from the refusal itself, not from the limit.
    QCOMPARE(session.window.TimeOut->interval(), 30000);
    Select(session, {2});
    session.deleteSelected();
    session.modals.pressInBox(QMessageBox::Ok);

    QTest::mouseClick(session.window.Quit, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(session.modals.boxTexts(), QStringList{NotDeleted}, 3000);
    QCOMPARE(session.window.ListaMessaggi->item(1)->text(), QStringLiteral("2 2000"));
}

void DeletionTest::closeAfterDeleteUnmarks()
{
    // Without QUIT the server restores what DELE marked (RFC 1939).
    ScriptedPop3Server server(CheckedMailbox(3) + QStringList{"C: DELE 1", "S: +OK", "C: DELE 3", "S: +OK", "P: 100", "X"});
    SessionFixture session(server.port());
    session.check();
    Select(session, {1, 3});
    session.modals.pressInBox(QMessageBox::Ok);

    session.deleteSelected();
    // The marks appear as soon as each DELE is acknowledged, before the session ends.
    QCOMPARE(FirstColumn(session), (QStringList{Deleted, "2.k", Deleted}));

    QTRY_VERIFY(session.window.Look->isVisible());
    QTRY_COMPARE(session.modals.boxTexts(), QStringList{NotDeleted});
    // Once the server closes without QUIT, the marked rows show their sizes again and one box
    // reports the loss.
    QCOMPARE(FirstColumn(session), (QStringList{"1.k", "2.k", "3.k"}));
    QCOMPARE(session.window.ListaMessaggi->item(2)->text(), QStringLiteral("3 3000"));
}

QTEST_MAIN(DeletionTest)
#include "tst_deletion.moc"
