// The main window as it is used every day: keys, tooltips, the counts in the
// title, error boxes that say why, and a window that comes back as it was left.
#include "accounts/accountboxes.h"
#include "accounts/faccount.h"
#include "app/helpwindow.h"
#include "app/modulestate.h"
#include "app/statuslights.h"
#include "app/windowplacement.h"
#include "checkscripts.h"
#include "app/windowsession.h"
#include "filebytes.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTreeWidget>

namespace {

// The text a row's first column shows once its message has been marked for deletion;
// rowsAndLightsExplainThemselves compares against it.
const QString Deleted = QStringLiteral("*ELIMINATO*");

// Two messages whose headers carry a Date; no CAPA, so one command at a time.
QStringList DatedMailbox()
{
    // S: lines are the server's replies and C: lines the commands the window must send. The two
    // sizes, 1234 + 56789 = 58023 bytes, become the "58,0 kB" in the title, so the title counts
    // 1000 bytes to the kB. The second message has no From, To or Date, so its tooltip has empty
    // Da and A lines and no Data line.
    return QStringList{"S: +OK pronto",  "C: CAPA", "S: -ERR", "C: USER utente", "S: +OK", "C: PASS segreto",
                       "S: +OK",         "C: LIST", "S: +OK",  "S: 1 1234",      "S: 2 56789", "S: .",
                       "C: TOP 1 0",     "S: +OK",  "S: From: Anna Rossi <anna@example.org>",
                       "S: To: Bruno <bruno@example.org>", "S: Subject: Preventivo per la ristrutturazione del bagno",
                       "S: Date: Tue, 3 Dec 2024 09:15:00 +0100 (CET)", "S:", "S: .",
                       "C: TOP 2 0",     "S: +OK",  "S: Subject: senza data", "S:", "S: ."};
}

// Reads the tooltip of column 0 of a top-level row. The row must exist, because topLevelItem
// returns null past the end.
QString TipOf(const QTreeWidget *list, int row)
{
    return list->topLevelItem(row)->data(0, Qt::ToolTipRole).toString();
}

} // namespace

// Each slot builds its own scripted server and session fixture, so no state carries from one test
// to the next except the default locale.
class EverydayWindowTest : public QObject {
    Q_OBJECT
private slots:
    void keysDoWhatTheirTooltipsSay_data();
    void keysDoWhatTheirTooltipsSay();
    void f5DoesNothingDuringASession();
    void tabFollowsTheEye();
    void f1OpensTheGuide();
    void rowsAndLightsExplainThemselves();
    void titleCountsTheMailbox();
    void errorsSayWhy_data();
    void errorsSayWhy();
    void connectionFailuresNameHostPortAndReason_data();
    void connectionFailuresNameHostPortAndReason();
    void windowComesBackAsItWasLeft();
    void rowsNotSeenBeforeAreBold_data();
    void rowsNotSeenBeforeAreBold();
    void firstNewRowIsBroughtIntoView();
};

// Return and Enter both preview message 1 with TOP 1 100. Delete asks the server to delete message
// 1.
void EverydayWindowTest::keysDoWhatTheirTooltipsSay_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("sent");
    QTest::newRow("Return previews") << int(Qt::Key_Return) << "TOP 1 100";
    QTest::newRow("Enter previews") << int(Qt::Key_Enter) << "TOP 1 100";
    QTest::newRow("Delete deletes") << int(Qt::Key_Delete) << "DELE 1";
}

void EverydayWindowTest::keysDoWhatTheirTooltipsSay()
{
    QFETCH(int, key);
    QFETCH(QString, sent);
    // The expected command comes after the listing, so the key under test must produce exactly
    // that line.
    ScriptedPop3Server server(CheckedMailbox(2) + QStringList{"C: " + sent, "S: +OK", "S: .", "P: 200"});
    SessionFixture session(server.port());
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    // The tooltips name the keys, and the test then presses the keys they name.
    QVERIFY(session.window.Look->toolTip().contains(QStringLiteral("(F5)")));
    QVERIFY(session.window.Cancella->toolTip().contains(QStringLiteral("(Canc)")));

    QTest::keyClick(&session.window, Qt::Key_F5);
    QVERIFY(session.waitUntilIdle());
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 2);
    QTreeWidget *list = session.window.lvMessaggi;
    // The key goes to the list itself, so the first row is given focus, made current and selected,
    // which covers whichever of these the window acts on.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setSelected(true);

    QTest::keyClick(list, Qt::Key(key));

    // QTRY_COMPARE polls until the last line the server received matches, because the command goes
    // out asynchronously.
    QTRY_COMPARE(server.received().last(), sent);
    QCOMPARE(server.errors(), QStringList());
}

void EverydayWindowTest::f5DoesNothingDuringASession()
{
    ScriptedPop3Server server(CheckedMailbox(1));
    SessionFixture session(server.port());
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    // The first F5 opens a session. Quit being visible shows that it is still open.
    QTest::keyClick(&session.window, Qt::Key_F5);
    QVERIFY(session.window.Quit->isVisible());

    QTest::keyClick(&session.window, Qt::Key_F5);
    // Gives a second connection time to start, if F5 were to start one.
    QTest::qWait(100);

    // A single CAPA shows that only one connection was made.
    QCOMPARE(server.received().count(QStringLiteral("CAPA")), 1);
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 1);
}

void EverydayWindowTest::tabFollowsTheEye()
{
    ScriptedPop3Server server(CheckedMailbox(1));
    SessionFixture session(server.port());
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    FMain &window = session.window;
    QVERIFY(window.cmdHelp->toolTip().contains(QStringLiteral("(F1)")));
    session.check(); // Cancella takes part once a check has listed something
    // Look and Quit take turns on screen, so the chain starts at whichever of them is visible
    // after the check.
    QPushButton *command = window.Look->isVisible() ? window.Look : window.Quit;
    // The expected Tab order, from the command button through the list and buttons to the last
    // control.
    const QList<QWidget *> seen = {command, window.lvMessaggi, window.Cancella, window.cmdHelp,
                                   window.RicezionePrincipale};
    command->setFocus();
    // Starts at 1 because focus was already put on seen[0].
    for (qsizetype i = 1; i < seen.size(); ++i) {
        // Tab goes to whatever holds focus at that moment, so each step moves on from where the
        // last one landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), seen.at(i));
    }

    // Moving focus must not start another check.
    QCOMPARE(server.received().count(QStringLiteral("CAPA")), 1);
}

void EverydayWindowTest::f1OpensTheGuide()
{
    ScriptedPop3Server server(CheckedMailbox(1));
    SessionFixture session(server.port());
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    // Where no guide is installed beside the test, the guide's own box answers instead.
    const bool installed = !FindHelpDocument(HelpFolders()).isEmpty();
    // The answer is queued before F1, so the modal box that F1 raises is closed and does not block
    // the test.
    if (!installed)
        session.modals.pressInBox(QMessageBox::Ok);

    QTest::keyClick(&session.window, Qt::Key_F1);

    if (installed) {
        QTRY_VERIFY(session.window.findChild<HelpWindow *>());
    } else {
        QTRY_VERIFY(session.modals.finished());
        QCOMPARE(session.modals.boxTexts(), QStringList{"Errore, impossibile aprire la guida tallybox.hlp..."});
    }
}

void EverydayWindowTest::rowsAndLightsExplainThemselves()
{
    // Italian number and date formats give "1.234" and the short date. The default is set back to
    // C at the end of the test.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    ScriptedPop3Server server(DatedMailbox() + QStringList{"C: DELE 2", "S: +OK"});
    SessionFixture session(server.port());
    session.check();
    QTreeWidget *list = session.window.lvMessaggi;

    // The expected date goes through the same locale and local-time conversion as the window does,
    // so the test holds in any time zone.
    const QDateTime sent = QDateTime::fromString(QStringLiteral("Tue, 3 Dec 2024 09:15:00 +0100"), Qt::RFC2822Date);
    QCOMPARE(TipOf(list, 0), QStringLiteral("Da: Anna Rossi <anna@example.org>\nA: Bruno <bruno@example.org>\n"
                                            "Oggetto: Preventivo per la ristrutturazione del bagno\nData: ")
                                 + QLocale().toString(sent.toLocalTime(), QLocale::ShortFormat)
                                 + QStringLiteral("\nDimensione: 1.234 byte"));
    // 56789 is shown with Italian grouping as "56.789". With no Date header, the Data line is left
    // out entirely instead of being left empty.
    QCOMPARE(TipOf(list, 1), QStringLiteral("Da: \nA: \nOggetto: senza data\nDimensione: 56.789 byte"));

    list->topLevelItem(1)->setSelected(true);
    // Sends DELE 2, as the script expects.
    session.deleteSelected();
    // The row stays in the list and is only marked.
    QCOMPARE(list->topLevelItem(1)->text(0), Deleted);
    QVERIFY(TipOf(list, 1).startsWith(QStringLiteral("Eliminato sul server alla chiusura della sessione\n")));
    // The greyed row uses the palette's disabled text colour in each of the four columns.
    const QColor grey = QPalette().color(QPalette::Disabled, QPalette::Text);
    for (int column = 0; column < 4; ++column)
        QCOMPARE(list->topLevelItem(1)->data(column, Qt::ForegroundRole).value<QBrush>().color(), grey);
    // An untouched row has no foreground role set at all.
    QVERIFY(!list->topLevelItem(0)->data(0, Qt::ForegroundRole).isValid());

    // One tooltip per light, in Led index order 0 to 5.
    const QStringList steps = {"Connesso", "USER accettato", "PASS accettato", "Elenco ricevuto", "Attività",
                               "Controllo completato"};
    for (int light = 0; light < steps.size(); ++light)
        QCOMPARE(session.window.Led.at(light)->toolTip(), steps.at(light));
    QLocale::setDefault(QLocale::c());
}

void EverydayWindowTest::titleCountsTheMailbox()
{
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    ScriptedPop3Server server(DatedMailbox() + QStringList{"C: QUIT", "S: +OK", "X"});
    SessionFixture session(server.port());
    // Before any check the title has no counts.
    QCOMPARE(session.window.windowTitle(), QStringLiteral("Tallybox 2.0"));

    session.check();
    // 2 messages, 58023 bytes, shown as "58,0 kB" with an Italian decimal comma.
    QCOMPARE(session.window.windowTitle(), QStringLiteral("Tallybox 2.0 - 2 messaggi, 58,0 kB"));

    QTest::mouseClick(session.window.Quit, Qt::LeftButton);
    // Look coming back marks the end of the session, and the counts leave the title with it.
    QTRY_VERIFY(session.window.Look->isVisible());
    QCOMPARE(session.window.windowTitle(), QStringLiteral("Tallybox 2.0"));
    QLocale::setDefault(QLocale::c());
}

// Each script stops at the refused step. The box text names the step, and the detail quotes the
// server's reply line word for word.
void EverydayWindowTest::errorsSayWhy_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    // CAPA is refused, so the client goes straight on to USER.
    const QStringList greeted{"S: +OK pronto", "C: CAPA", "S: -ERR"};
    QTest::newRow("greeting refused") << QStringList{"S: -ERR troppe connessioni"} << "Errore di ricezione..."
                                      << "Risposta del server: -ERR troppe connessioni";
    QTest::newRow("login refused") << greeted + QStringList{"C: USER utente", "S: -ERR utente sconosciuto"}
                                   << "Errore, login errato..." << "Risposta del server: -ERR utente sconosciuto";
    QTest::newRow("password refused")
        << greeted + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto",
                                 "S: -ERR [AUTH] Application-specific password required"}
        << "Errore, password errata..." << "Risposta del server: -ERR [AUTH] Application-specific password required";
    QTest::newRow("list refused") << greeted + QStringList{"C: USER utente", "S: +OK", "C: PASS segreto", "S: +OK",
                                                           "C: LIST", "S: -ERR casella bloccata"}
                                  << "Errore di ricezione..." << "Risposta del server: -ERR casella bloccata";
    // Here CAPA offers STLS, so the client asks for it, and the refusal is what is reported.
    QTest::newRow("STLS refused") << QStringList{"S: +OK pronto", "C: CAPA", "S: +OK", "S: STLS", "S: .", "C: STLS",
                                                 "S: -ERR non ora"}
                                  << "Errore, il server rifiuta la connessione sicura (STLS)..."
                                  << "Risposta del server: -ERR non ora";
}

void EverydayWindowTest::errorsSayWhy()
{
    QFETCH(QStringList, script);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    ScriptedPop3Server server(script);
    SessionFixture session(server.port());
    // Queued before the check, so the modal error box is answered when it opens.
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{message});
    QCOMPARE(session.modals.boxes().first().detail, detail);
}

void EverydayWindowTest::connectionFailuresNameHostPortAndReason_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("reason");
    // Takes a free local port and closes it again, so a connection to that port is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refusedPort = QString::number(closed.serverPort());
    closed.close();
    QTest::newRow("port refused") << "127.0.0.1" << refusedPort << "Connessione rifiutata";
    // The .invalid domain never resolves (RFC 6761).
    QTest::newRow("unknown host") << "nessuno.invalid" << "110" << "Host sconosciuto";
    QTest::newRow("port not a number") << "127.0.0.1" << "centodieci" << "porta non valida";
    // A blank host. It reaches the detail untrimmed, as "Server   , porta 110: server non
    // indicato".
    QTest::newRow("no host") << "  " << "110" << "server non indicato";
}

void EverydayWindowTest::connectionFailuresNameHostPortAndReason()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, reason);
    // Port 0 is never used, because the account boxes are overwritten below.
    SessionFixture session(0);
    const AccountBoxes account = session.window.accountDialog()->boxes();
    account.MailHost->setText(host);
    account.HostPort->setText(port);
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QTRY_COMPARE(session.modals.boxTexts(), QStringList{QStringLiteral("Errore di connessione al server...")});
    QCOMPARE(session.modals.boxes().first().detail, QStringLiteral("Server %1, porta %2: %3").arg(host, port, reason));
}

void EverydayWindowTest::windowComesBackAsItWasLeft()
{
    // Inside the offscreen screen's 800 x 800: a larger place would be fitted to it.
    const QRect left(QPoint(30, 40), QSize(760, 640));
    SessionFixture first(0);
    const QSize designed = first.window.size();
    // Without this, restoring the designed size would pass the test by chance.
    QVERIFY(designed != left.size());
    first.window.setGeometry(left);
    // Polled, because the window system applies geometry asynchronously.
    QTRY_COMPARE(first.window.geometry(), left);
    SaveWindowPlacement(first.window, first.folder.path());
    // The settings file is readable and writable only by its owner.
    QCOMPARE(PermissionBits(first.folder.filePath(SettingsFileName)), 0600);

    // The next start in the same folder.
    FMain second;
    // The saved place is loaded before the window is shown.
    second.Load(first.folder.path());
    second.show();

    QTRY_COMPARE(second.size(), left.size());
    // The layout scales from the designed start, as after any resize.
    QTRY_VERIFY(second.lvMessaggi->width() > first.window.lvMessaggi->width() * 9 / 10);
}

void EverydayWindowTest::rowsNotSeenBeforeAreBold_data()
{
    QTest::addColumn<QStringList>("firstIds");
    QTest::newRow("ids") << NumberedIds(2);
    // Identical messages share an id: the first check counts what it showed.
    QTest::newRow("an id repeated") << QStringList{"uguale", "uguale"};
}

void EverydayWindowTest::rowsNotSeenBeforeAreBold()
{
    QFETCH(QStringList, firstIds);
    // The first check learns what is there; the second marks what came since.
    ScriptedPop3Server server(CheckWithIds(firstIds) + QStringList{"E", "A"} + CheckWithIds(NumberedIds(3)));
    SessionFixture session(server.port());
    // A row counts as bold if the font role of its column 0 is bold.
    const auto boldRows = [&session] {
        QList<int> rows;
        for (int row = 0; row < session.window.lvMessaggi->topLevelItemCount(); ++row) {
            if (session.window.lvMessaggi->topLevelItem(row)->data(0, Qt::FontRole).value<QFont>().bold())
                rows << row;
        }
        return rows;
    };

    QTreeWidget &list = *session.window.lvMessaggi;
    session.check();
    QCOMPARE(list.topLevelItemCount(), 2);
    // The first check has nothing to compare against, so no row is bold.
    QCOMPARE(boldRows(), QList<int>());
    // Nothing new: the last row is current.
    QCOMPARE(list.currentItem(), list.topLevelItem(1));

    // Ends the first session so the second check connects afresh.
    session.window.session()->End();
    session.check();

    QCOMPARE(server.errors(), QStringList());
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 3);
    // Only the third row, absent from the first check, is bold in both data rows, and it becomes
    // current.
    QCOMPARE(boldRows(), QList<int>{2});
    QCOMPARE(list.currentItem(), list.topLevelItem(2));
    // From the later LIST onward, the second check asks for the list, then UIDL, then the headers
    // starting at message 1.
    QCOMPARE(server.received().mid(server.received().indexOf(QStringLiteral("LIST"), 5), 3),
             (QStringList{"LIST", "UIDL", "TOP 1 0"}));
}

void EverydayWindowTest::firstNewRowIsBroughtIntoView()
{
    // Far more rows than the list shows: the new ones arrive at the bottom, out of sight.
    ScriptedPop3Server server(CheckWithIds(NumberedIds(200)) + QStringList{"E", "A"} + CheckWithIds(NumberedIds(205)));
    SessionFixture session(server.port());
    QTreeWidget &list = *session.window.lvMessaggi;
    session.check();
    session.window.session()->End();
    session.check();

    QCOMPARE(server.errors(), QStringList());
    QCOMPARE(list.topLevelItemCount(), 205);
    // Row 200, the 201st, is the first row the second check added.
    QTreeWidgetItem *firstNew = list.topLevelItem(200);
    QCOMPARE(list.currentItem(), firstNew);
    // The row's rectangle lies wholly inside the viewport, so the list has scrolled to it.
    QVERIFY(list.viewport()->rect().contains(list.visualItemRect(firstNew)));
    QVERIFY(list.hasFocus());
    // Current, not selected: Cancella deletes only what the user selected, here nothing.
    QCOMPARE(list.selectedItems(), QList<QTreeWidgetItem *>());
}

QTEST_MAIN(EverydayWindowTest)
#include "tst_everydaywindow.moc"
