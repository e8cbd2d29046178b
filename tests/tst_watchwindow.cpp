#include "accounts/faccount.h"
#include "app/fmain.h"
#include "app/tallyboxicon.h"
#include "watch/trayicon.h"
#include "watch/watch.h"
#include "watch/watchedaccount.h"
#include "watch/watchschedule.h"
#include "app/windowplacement.h"
#include "app/windowsession.h"
#include "watch/backgroundcheck.h"

#include "checkscripts.h"
#include "fakenotifications.h"
#include "filebytes.h"
#include "iconimage.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
// The tooltip while the default account, the one watched, has count new messages or failed.
QString Tip(qsizetype count, const QString &failure = QString())
{
    return TrayToolTip({{DefaultAccountPath(), QStringLiteral("principale"), count, failure}});
}

RoundResult Found(qsizetype count, const QList<NewMessage> &fresh)
{
    return {RoundResult::Outcome::Done, count, fresh, QString()};
}

RoundResult Failure(RoundResult::Outcome outcome, const QString &why)
{
    return {outcome, 0, {}, why};
}

// A round of the watch on a server without pipelining: login logs in with
// "segreto", UIDL lists ids, and where they repeat STAT counts them; then
// each number in tops, newest first, gives its headers.
QStringList RoundScript(const QStringList &ids, const QList<int> &tops, const QString &login = QStringLiteral("utente"))
{
    QStringList script{"S: +OK pronto", "C: CAPA", "S: +OK", "S: UIDL", "S: .", "C: USER " + login, "S: +OK",
                       "C: PASS segreto", "S: +OK", "C: UIDL", "S: +OK"};
    for (qsizetype number = 1; number <= ids.size(); ++number)
        script << QStringLiteral("S: %1 %2").arg(number).arg(ids.at(number - 1));
    script << "S: .";
    if (QSet<QString>(ids.cbegin(), ids.cend()).size() < ids.size())
        script << "C: STAT" << QStringLiteral("S: +OK %1 %2").arg(ids.size()).arg(ids.size() * 100);
    for (int number : tops)
        script << QStringLiteral("C: TOP %1 0").arg(number) << "S: +OK"
               << QStringLiteral("S: From: Mittente %1").arg(number) << "S: Subject: nuovo" << "S:" << "S: .";
    return script << "C: QUIT" << "S: +OK" << "X";
}

QAction *MenuAction(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}
} // namespace

// The main window with its watch, on a private session bus where the test
// plays the notification service. The account points at a server that
// closes each connection it accepts: a manual check ends in an error box,
// which the fixture's script notes and dismisses.
class WatchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void optionsMenuFollowsAccount();
    void autoCheckIsKept();
    void intervalFromTheMenu();

    void roundsCountNewMail();
    void failedRoundTellsTheTray_data();
    void failedRoundTellsTheTray();
    void apriShowsTheWindowAndChecks();
    void trayMenuDrivesTheWindow();
    void minimisingHidesToTheTray_data();
    void minimisingHidesToTheTray();
    void manualCheckEndsARound();
    void roundsWaitForAFreeWindow();
    void roundWithoutPasswordIsSkipped();
    void loginEndingWithABlankIsWatched();
    void mailAfterACheckWithoutIdsIsAnnounced_data();
    void mailAfterACheckWithoutIdsIsAnnounced();

private:
    void startWindow(const QStringList &script, const QString &login = QStringLiteral("utente"));
    // Runs a round of the active account to its end.
    RoundResult runRound();
    // Which rows of the message list are drawn in bold.
    QList<int> boldRows() const;
    void finishRound(const RoundResult &result) { emit active().check().finished(result); }
    Watch &watch() { return *session->window.watch(); }
    WatchedAccount &active() { return *watch().activeAccount(); }
    TrayIcon &tray() { return *watch().tray(); }
    QImage TrayImage() { return IconImage(tray().icon().icon()); }
    QString iniPath() const { return session->folder.filePath(SettingsFileName); }

    std::unique_ptr<ScriptedPop3Server> server;
    std::unique_ptr<SessionFixture> session;
    std::unique_ptr<FakeNotifications> notifications;
};

void WatchWindowTest::init()
{
    notifications = std::make_unique<FakeNotifications>();
    QVERIFY(notifications->registerOnBus());
    startWindow({"X", "A", "X", "A", "X"});
}

void WatchWindowTest::cleanup()
{
    session.reset();
    server.reset();
    notifications.reset();
}

void WatchWindowTest::startWindow(const QStringList &script, const QString &login)
{
    session.reset();
    server = std::make_unique<ScriptedPop3Server>(script);
    session = std::make_unique<SessionFixture>(server->port(), login);
    QVERIFY(QTest::qWaitForWindowExposed(&session->window));
}

void WatchWindowTest::optionsMenuFollowsAccount()
{
    FMain &window = session->window;
    QStringList menus;
    for (QAction *action : window.menuBar()->actions())
        menus << action->text();
    QCOMPARE(menus, (QStringList{"&Account", "&Opzioni"}));
    QStringList items;
    for (QAction *action : window.MOpzioni->actions())
        items << action->text();
    QCOMPARE(items, (QStringList{"Controllo &automatico", "&Intervallo...", "Account &controllati...",
                                 "A&vvia all'accesso"}));
    QVERIFY(window.MAutomatico->isCheckable());
    QVERIFY(!window.MAutomatico->isChecked());
    QVERIFY(!active().schedule().Waiting());
}

void WatchWindowTest::autoCheckIsKept()
{
    session->window.MAutomatico->trigger();
    QVERIFY(active().schedule().Waiting());
    QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("ControlloAutomatico/attivo").toBool(), true);
    QCOMPARE(PermissionBits(iniPath()), 0600);

    // The next start in the same folder.
    FMain next;
    next.Load(session->folder.path());
    QVERIFY(next.MAutomatico->isChecked());
    QVERIFY(next.watch()->activeAccount()->schedule().Waiting());

    next.MAutomatico->trigger();
    QVERIFY(!next.watch()->activeAccount()->schedule().Waiting());
    QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("ControlloAutomatico/attivo").toBool(), false);
}

void WatchWindowTest::intervalFromTheMenu()
{
    session->modals.onDialog([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>("Minuti")->setText("45");
        QTest::mouseClick(dialog->findChild<QPushButton *>("Ok"), Qt::LeftButton);
    });
    session->window.MIntervallo->trigger();
    QVERIFY(session->modals.finished());
    QCOMPARE(active().schedule().CurrentWaitMinutes(), 45);
    QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("ControlloAutomatico/minuti").toInt(), 45);
    QVERIFY(session->modals.unexpected().isEmpty());
}

void WatchWindowTest::roundsCountNewMail()
{
    watch().UseTray();
    session->window.MAutomatico->trigger();
    finishRound(Found(2, {{"u2", "Anna", "Cena"}, {"u1", "Bruno", "Conto"}}));
    QTRY_COMPARE(notifications->shown.size(), 1);
    QCOMPARE(notifications->shown.at(0).summary, QString("2 nuovi messaggi - principale"));
    QCOMPARE(notifications->shown.at(0).body, QString("Anna: Cena\nBruno: Conto"));
    QCOMPARE(tray().icon().toolTip(), Tip(2));

    // Nothing new: no notification, the count stays until the user looks.
    finishRound(Found(0, {}));
    finishRound(Found(1, {{"u3", "Carla", "Foto"}}));
    QTRY_COMPARE(notifications->shown.size(), 2);
    QCOMPARE(notifications->shown.at(1).summary, QString("1 nuovo messaggio - principale"));
    QCOMPARE(tray().icon().toolTip(), Tip(3));

    // The user's own check shows them all.
    session->check();
    QCOMPARE(tray().icon().toolTip(), Tip(0));
    QCOMPARE(notifications->shown.size(), 2);
}

void WatchWindowTest::failedRoundTellsTheTray_data()
{
    QTest::addColumn<RoundResult::Outcome>("outcome");
    QTest::newRow("failed") << RoundResult::Outcome::Failed;
    QTest::newRow("skipped") << RoundResult::Outcome::Skipped;
}

void WatchWindowTest::failedRoundTellsTheTray()
{
    QFETCH(RoundResult::Outcome, outcome);
    watch().UseTray();
    session->window.MAutomatico->trigger();
    finishRound(Failure(outcome, QStringLiteral("Errore, password errata...")));
    QCOMPARE(tray().icon().toolTip(), Tip(0, QStringLiteral("Errore, password errata...")));
    QCOMPARE(TrayImage(), IconImage(IconWithFailure(TallyboxIcon())));
    QCOMPARE(active().schedule().CurrentWaitMinutes(), 30);
    finishRound(Failure(outcome, QStringLiteral("Errore, password errata...")));
    QCOMPARE(active().schedule().CurrentWaitMinutes(), 60);
    finishRound(Found(0, {}));
    QCOMPARE(active().schedule().CurrentWaitMinutes(), 15);
    QCOMPARE(tray().icon().toolTip(), Tip(0));
    QCOMPARE(TrayImage(), IconImage(TallyboxIcon()));
    // Never a box from the watch.
    QVERIFY(session->modals.boxes().isEmpty());
    QVERIFY(notifications->shown.isEmpty());
}

void WatchWindowTest::apriShowsTheWindowAndChecks()
{
    // The window has shown 40 messages; the notification tells of a 41st.
    startWindow(CheckWithIds(NumberedIds(40)) + QStringList{"E", "A"} + CheckWithIds(NumberedIds(41)));
    FMain &window = session->window;
    session->check();
    window.session()->End();
    QSignalSpy checks(window.Look, &QPushButton::clicked);
    window.hide();
    finishRound(Found(1, {{"id41", "Anna", "Cena"}}));
    QTRY_COMPARE(notifications->shown.size(), 1);
    emit notifications->ActionInvoked(notifications->shown.first().id, QStringLiteral("apri"));
    QTRY_COMPARE(checks.count(), 1);
    QVERIFY(window.isVisible());

    // The new row is where the eye goes, current and in view, and nothing is selected.
    QTreeWidget &list = *window.lvMessaggi;
    QTRY_COMPARE(list.topLevelItemCount(), 41);
    QTRY_COMPARE(list.currentItem(), list.topLevelItem(40));
    QVERIFY(list.viewport()->rect().contains(list.visualItemRect(list.topLevelItem(40))));
    QCOMPARE(list.selectedItems(), QList<QTreeWidgetItem *>());
    QCOMPARE(server->errors(), QStringList());
}

void WatchWindowTest::trayMenuDrivesTheWindow()
{
    FMain &window = session->window;
    watch().UseTray();
    QSignalSpy checks(window.Look, &QPushButton::clicked);
    QMenu &menu = tray().menu();

    menu.popup(QPoint(0, 0));
    menu.hide();
    MenuAction(menu, QStringLiteral("Nascondi"))->trigger();
    QTRY_VERIFY(!window.isVisible());
    menu.popup(QPoint(0, 0));
    menu.hide();
    MenuAction(menu, QStringLiteral("Mostra"))->trigger();
    QTRY_VERIFY(window.isVisible());

    // Minimised to the tray and shown again, a maximised window is maximised still.
    window.MAutomatico->setChecked(true);
    window.showMaximized();
    window.showMinimized();
    QTRY_VERIFY(window.isHidden());
    MenuAction(menu, QStringLiteral("Mostra"))->trigger();
    QTRY_VERIFY(window.isVisible());
    QVERIFY(window.isMaximized());
    QVERIFY(!window.isMinimized());

    window.hide();
    MenuAction(menu, QStringLiteral("Controlla ora"))->trigger();
    QTRY_COMPARE(checks.count(), 1);
    QVERIFY(window.isVisible());
}

void WatchWindowTest::minimisingHidesToTheTray_data()
{
    QTest::addColumn<bool>("watching");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("watch on") << true << true;
    QTest::newRow("watch off") << false << false;
}

void WatchWindowTest::minimisingHidesToTheTray()
{
    QFETCH(bool, watching);
    QFETCH(bool, hidden);
    FMain &window = session->window;
    watch().UseTray();
    window.MAutomatico->setChecked(watching);
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    // Whatever the minimising sets off has run once a queued call comes through.
    bool settled = false;
    QMetaObject::invokeMethod(this, [&] { settled = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(settled);
    QCOMPARE(window.isHidden(), hidden);
}

void WatchWindowTest::manualCheckEndsARound()
{
    // The round's connection hears nothing until it closes; the manual check's is closed by the server.
    startWindow({"E", "A", "X"});
    watch().UseTray();
    watch().StartRound();
    QVERIFY(active().check().Running());

    session->check();
    QVERIFY(!active().check().Running());
    QTRY_VERIFY(server->scriptDone());
    QCOMPARE(server->errors(), QStringList());
    // Cut short by the user, the round failed at nothing.
    QCOMPARE(tray().icon().toolTip(), Tip(0));
    QCOMPARE(active().schedule().CurrentWaitMinutes(), 15);
}

void WatchWindowTest::roundsWaitForAFreeWindow()
{
    startWindow(CheckedMailbox(2) << "C: QUIT" << "S: +OK" << "X");
    QVERIFY(watch().RoundMayStart());
    bool freeDuringCheck = true;
    server->whenReceived(QStringLiteral("TOP 1 0"), [&] { freeDuringCheck = watch().RoundMayStart(); });
    session->check();
    QVERIFY(!freeDuringCheck);
    QCOMPARE(session->window.lvMessaggi->topLevelItemCount(), 2);
    // The session stays open until Esci.
    QVERIFY(!watch().RoundMayStart());
    QTest::mouseClick(session->window.Quit, Qt::LeftButton);
    QTRY_VERIFY(server->scriptDone());
    QTRY_VERIFY(watch().RoundMayStart());
    QCOMPARE(server->errors(), QStringList());
}

void WatchWindowTest::roundWithoutPasswordIsSkipped()
{
    // Asked at each check, and no check has asked yet: the round, which never asks, does not start.
    QVERIFY(WriteBytes(session->folder.filePath(QStringLiteral("account.cfg")),
                       "utente\r\n\r\n127.0.0.1\r\n" + QByteArray::number(server->port()) + "\r\nsegreto=chiedi\r\n"));
    QCOMPARE(session->window.accountDialog()->LoadDefaultAccount(), FAccount::LoadResult::Read);
    watch().UseTray();
    session->window.MAutomatico->trigger();

    watch().StartRound();

    QVERIFY(!active().check().Running());
    QVERIFY2(tray().icon().toolTip().contains(QStringLiteral("Password non disponibile")),
             qPrintable(tray().icon().toolTip()));
    QCOMPARE(active().schedule().CurrentWaitMinutes(), 30);
    QVERIFY(session->modals.boxes().isEmpty());
}

RoundResult WatchWindowTest::runRound()
{
    std::optional<RoundResult> ended;
    const QMetaObject::Connection heard = connect(&active().check(), &BackgroundCheck::finished, this,
                                                  [&ended](const RoundResult &result) { ended = result; });
    watch().StartRound();
    const bool done = QTest::qWaitFor([&ended] { return ended.has_value(); }, 10000);
    disconnect(heard);
    return done ? *ended : Failure(RoundResult::Outcome::Failed, QStringLiteral("the round never ended"));
}

QList<int> WatchWindowTest::boldRows() const
{
    QList<int> rows;
    for (int row = 0; row < session->window.lvMessaggi->topLevelItemCount(); ++row) {
        if (session->window.lvMessaggi->topLevelItem(row)->data(0, Qt::FontRole).value<QFont>().bold())
            rows << row;
    }
    return rows;
}

// The blank is part of the login, in the file of seen messages too: each
// round knows what came before it, and the last check what it had shown.
void WatchWindowTest::loginEndingWithABlankIsWatched()
{
    const QString login = QStringLiteral("utente ");
    const QStringList nextConnection = {"A"};
    startWindow(CheckWithIds(NumberedIds(2), login) + QStringList{"C: QUIT", "S: +OK", "X", "A"}
                    + RoundScript(NumberedIds(3), {3}, login) + nextConnection
                    + RoundScript(NumberedIds(4), {4}, login) + nextConnection + CheckWithIds(NumberedIds(5), login),
                login);
    session->check();
    QTest::mouseClick(session->window.Quit, Qt::LeftButton);
    QTRY_VERIFY(watch().RoundMayStart());

    QCOMPARE(runRound().newCount, 1);
    QCOMPARE(runRound().newCount, 1);
    QTRY_COMPARE(notifications->shown.size(), 2);
    QCOMPARE(notifications->shown.at(1).body, QString("Mittente 4: nuovo"));

    session->check();
    QCOMPARE(session->window.lvMessaggi->topLevelItemCount(), 5);
    // Announced or come since, never shown: bold.
    QCOMPARE(boldRows(), (QList<int>{2, 3, 4}));
    QCOMPARE(server->errors(), QStringList());
}

void WatchWindowTest::mailAfterACheckWithoutIdsIsAnnounced_data()
{
    QTest::addColumn<QStringList>("check");
    QTest::addColumn<QStringList>("roundIds");
    const QStringList same = {"uguale", "uguale", "uguale"};
    QTest::newRow("ids repeated from the start") << CheckWithIds(same.first(2)) << same;
    // The check asks for ids only where CAPA offers UIDL; the watch asks anyway.
    QTest::newRow("ids the check did not ask for") << CheckedMailbox(2) << NumberedIds(3);
}

// The check's count tells the watch's first round that message 3 came after it.
void WatchWindowTest::mailAfterACheckWithoutIdsIsAnnounced()
{
    QFETCH(QStringList, check);
    QFETCH(QStringList, roundIds);
    startWindow(check + QStringList{"C: QUIT", "S: +OK", "X", "A"} + RoundScript(roundIds, {3}));
    session->check();
    QCOMPARE(session->window.lvMessaggi->topLevelItemCount(), 2);
    QTest::mouseClick(session->window.Quit, Qt::LeftButton);
    QTRY_VERIFY(watch().RoundMayStart());

    const RoundResult round = runRound();
    QCOMPARE(round.outcome, RoundResult::Outcome::Done);
    QCOMPARE(round.newCount, 1);
    QTRY_COMPARE(notifications->shown.size(), 1);
    QCOMPARE(notifications->shown.at(0).summary, QString("1 nuovo messaggio - principale"));
    QCOMPARE(notifications->shown.at(0).body, QString("Mittente 3: nuovo"));
    QTRY_VERIFY(server->scriptDone());
    QCOMPARE(server->errors(), QStringList());
}

QTEST_MAIN(WatchWindowTest)
#include "tst_watchwindow.moc"
