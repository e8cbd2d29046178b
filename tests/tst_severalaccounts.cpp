/*
 * Tests the window with several account files in one folder, against a Dovecot started once for
 * the whole run and a FakeNotifications service registered on the session bus. Before each test,
 * init() builds a fresh window fixture and writes three account files beside the default one:
 * lavoro and casa for Dovecot users, and spento for a port nothing listens on. cleanup() then
 * drops the fixture before the notifications. The cases cover the list of known accounts,
 * switching through the menu and Ctrl+digit keys, editing one account's file, choosing watched
 * accounts, background rounds with notifications and the tray, the limit of four connections at
 * once, round deadlines, and the single-instance lock, tried against separate processes of the
 * built program.
 */
#include "accounts/accountfile.h"
#include "accounts/accountmenu.h"
#include "accounts/faccount.h"
#include "accounts/knownaccounts.h"
#include "app/filefolders.h"
#include "app/fmain.h"
#include "app/settingsfile.h"
#include "app/singleinstance.h"
#include "app/tallyboxicon.h"
#include "watch/trayicon.h"
#include "watch/watch.h"
#include "watch/watchedaccount.h"

#include "checkscripts.h"
#include "dovecotserver.h"
#include "fakenotifications.h"
#include "filebytes.h"
#include "iconimage.h"
#include "plantedlink.h"
#include "scriptedpop3server.h"
#include "sessionfixture.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {
QByteArray AccountBytes(const QString &login, quint16 port)
{
    return (login + "\r\n" + ScramblePassword(DovecotServer::password()) + "\r\n127.0.0.1\r\n" + QString::number(port)
            + "\r\n")
        .toLatin1();
}

// Builds a minimal message with CRLF line ends and the body "ciao", enough for the POP3 server to
// deliver it and the client to list it.
QByteArray Mail(const QString &from, const QString &subject)
{
    return ("From: " + from + "\r\nTo: x@example.com\r\nSubject: " + subject + "\r\n\r\nciao\r\n").toLatin1();
}

// A loopback port that nothing listens on.
quint16 DeadPort()
{
    // Port 0 lets the system pick a free port. The probe closes when the function returns, so
    // nothing listens there afterwards, and connections to it are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QStringList Texts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *action : actions)
        texts << action->text();
    return texts;
}
} // namespace

// The window with several accounts in its folder: the default one and
// lavoro.tlbx, casa.tlbx for three users of one Dovecot, and spento.tlbx
// for a server that is down. The test plays the notification service on a
// private session bus.
class SeveralAccountsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void knownAccounts();
    void switchingThroughTheMenu();
    void keysFollowTheAccountsAsTheyCome();
    void editingANamedAccountWritesOnlyItsFile();
    void watchedAccountsAreChosenAndKept();
    void newMailIsAnnouncedPerAccount();
    void atMostFourConnectionsAtOnce();
    void tricklingServersGiveWayToAHealthyAccount();
    void secondStartRaisesTheFirst();
    void lockOfACrashedCopyIsTakenOver();

private:
    FMain &window() { return session->window; }
    Watch &watch() { return *window().watch(); }
    QString pathOf(const QString &name) const { return session->folder.filePath(name); }
    QStringList accountMenu();
    // The menu's entries as they stand, without opening it.
    QStringList accountEntries() const;
    // Ctrl+digit on the window; the active account's name then.
    QString pressAccountKey(Qt::Key digit);
    // Ticks exactly the named accounts in " Account controllati" and presses OK.
    void chooseWatched(const QStringList &names);
    // One round for every watched account, all due at once; waits for their ends.
    void runRounds();

    // The Dovecot server lives for the whole run. The notifications service and session fixture
    // are rebuilt for each test.
    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<FakeNotifications> notifications;
    std::unique_ptr<SessionFixture> session;
    quint16 deadPort = 0;
};

void SeveralAccountsTest::initTestCase()
{
    // The fake notification service has to register on a session bus, so without one the whole run
    // stops here.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    dovecot = std::make_unique<DovecotServer>(QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot"));
    dovecot->addUser(QStringLiteral("lavoro"));
    dovecot->addUser(QStringLiteral("casa"));
    QVERIFY2(dovecot->start(), qPrintable(dovecot->errorString()));
    // The dead port is chosen once and shared by every test's spento account.
    deadPort = DeadPort();
}

void SeveralAccountsTest::init()
{
    notifications = std::make_unique<FakeNotifications>();
    QVERIFY(notifications->registerOnBus());
    // The fixture's default account logs in as the Dovecot user, so the default account can also
    // check mail.
    session = std::make_unique<SessionFixture>(dovecot->port(), DovecotServer::user(), DovecotServer::password());
    QVERIFY(WriteBytes(pathOf("lavoro.tlbx"), AccountBytes("lavoro", dovecot->port())));
    QVERIFY(WriteBytes(pathOf("casa.tlbx"), AccountBytes("casa", dovecot->port())));
    QVERIFY(WriteBytes(pathOf("spento.tlbx"), AccountBytes("spento", deadPort)));
}

void SeveralAccountsTest::cleanup()
{
    // The window goes before the notification service it may still be using.
    session.reset();
    notifications.reset();
}

QStringList SeveralAccountsTest::accountMenu()
{
    // Emitting aboutToShow makes the menu rebuild its entries as opening it would, so this reads
    // the menu after a refresh, unlike accountEntries().
    emit window().MAccount->aboutToShow();
    return accountEntries();
}

QStringList SeveralAccountsTest::accountEntries() const
{
    QStringList entries;
    for (const QAction *entry : session->window.accountMenu()->entries())
        entries << entry->text() + (entry->isChecked() ? "*" : "") + " " + entry->shortcut().toString();
    return entries;
}

QString SeveralAccountsTest::pressAccountKey(Qt::Key digit)
{
    // Asked of the window itself: a dialog that closed may still hold the focus offscreen.
    window().windowHandle()->requestActivate();
    // Returning a marker text instead of a name makes the calling QCOMPARE fail with a readable
    // value.
    if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == &window(); }))
        return QStringLiteral("(window not active)");
    QTest::keyClick(&window(), digit, Qt::ControlModifier);
    return KnownAccountName(window().accountDialog()->activePath());
}

void SeveralAccountsTest::chooseWatched(const QStringList &names)
{
    // The handler is queued before the menu action is triggered, and finished() afterwards
    // confirms the dialog was handled.
    session->modals.onDialog([names](QDialog *dialog) {
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            box->setChecked(names.contains(box->text()));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    window().MControllati->trigger();
    QVERIFY(session->modals.finished());
}

void SeveralAccountsTest::runRounds()
{
    // All spies are attached before any round is made due, so a round that ends at once still gets
    // counted.
    QList<std::shared_ptr<QSignalSpy>> ends;
    for (WatchedAccount *account : watch().accounts())
        ends << std::make_shared<QSignalSpy>(&account->check(), &BackgroundCheck::finished);
    for (WatchedAccount *account : watch().accounts())
        emit account->schedule().due();
    for (const auto &end : ends)
        QTRY_COMPARE_WITH_TIMEOUT(end->count(), 1, 15000);
}

void SeveralAccountsTest::knownAccounts()
{
    const QString folder = session->folder.path() + "/";
    // Neither a link nor a folder counts, whatever its name.
    PlantedLink link(pathOf("link.tlbx"), PlantedLink::Kind::ToFile, AccountBytes("x", 1));
    QVERIFY(QDir().mkdir(pathOf("cartella.tlbx")));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("fuori.conto");
    QVERIFY(WriteBytes(outside, AccountBytes("fuori", dovecot->port())));

    // A file outside the folder has to be remembered before it is listed.
    QVERIFY(RememberAccountFile(outside));
    // Already known from the folder: not remembered twice.
    QVERIFY(RememberAccountFile(folder + "casa.tlbx"));
    // The default account.cfg comes first as "principale", then the folder's files, then
    // remembered files from elsewhere. Each entry pairs a path with the name shown.
    const QList<KnownAccount> expected = {{folder + "account.cfg", "principale"},
                                          {folder + "casa.tlbx", "casa"},
                                          {folder + "lavoro.tlbx", "lavoro"},
                                          {folder + "spento.tlbx", "spento"},
                                          {outside, "fuori"}};
    QCOMPARE(KnownAccounts(), expected);
    // Only the outside file is stored under Account/ricordati. casa.tlbx is already in the folder,
    // so remembering it adds nothing.
    QCOMPARE(QSettings(pathOf(SettingsFileName), QSettings::IniFormat).value("Account/ricordati").toStringList(),
             QStringList{outside});

    // Gone: forgotten, in the file too.
    QVERIFY(QFile::remove(outside));
    QCOMPARE(KnownAccounts(), expected.first(4));
    QCOMPARE(QSettings(pathOf(SettingsFileName), QSettings::IniFormat).value("Account/ricordati").toStringList(),
             QStringList{});
    QVERIFY(link.untouched());
}

void SeveralAccountsTest::switchingThroughTheMenu()
{
    // Shortcuts follow the position in the menu, and the asterisk marks the active account.
    QCOMPARE(accountMenu(), (QStringList{"principale* Ctrl+1", "casa Ctrl+2", "lavoro Ctrl+3", "spento Ctrl+4"}));

    // Index 2 is lavoro, per the list above.
    window().accountMenu()->entries().at(2)->trigger();
    QCOMPARE(window().Info->text(), QString(" Account attivo: lavoro"));
    QCOMPARE(window().accountDialog()->boxes().Login->text(), QString("lavoro"));
    QCOMPARE(accountMenu().at(2), QString("lavoro* Ctrl+3"));

    // The keys work with the menu closed.
    window().activateWindow();
    // Ctrl+digit reaches the window only while it is active.
    QVERIFY(QTest::qWaitForWindowActive(&window()));
    QTest::keyClick(&window(), Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(window().Info->text(), QString(" Account attivo: casa"));
    QCOMPARE(window().accountDialog()->activePath(), pathOf("casa.tlbx"));
    QTest::keyClick(&window(), Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(window().Info->text(), DefaultAccountInfo);
    QCOMPARE(window().accountDialog()->boxes().Login->text(), DovecotServer::user());

    // An unreadable file: the selection's box, and nothing changes.
    QVERIFY(WriteBytes(pathOf("rotto.tlbx"), "solo\r\ntre\r\nrighe\r\n"));
    // Even unreadable, the file is listed, taking the next shortcut, Ctrl+5.
    QCOMPARE(accountMenu().at(4), QString("rotto Ctrl+5"));
    session->modals.pressInBox(QMessageBox::Ok);
    window().accountMenu()->entries().at(4)->trigger();
    QCOMPARE(session->modals.boxTexts(), QStringList{"Errore di lettura dell'account..."});
    QCOMPARE(window().Info->text(), DefaultAccountInfo);
    QCOMPARE(accountMenu().first(), QString("principale* Ctrl+1"));
    QCOMPARE(window().accountMenu()->entries().at(4)->isChecked(), false);
}

void SeveralAccountsTest::keysFollowTheAccountsAsTheyCome()
{
    // Mnemonic is filled only when the dialog has one. Login, password and host are always filled,
    // and Ok saves.
    const auto fill = [](QDialog *dialog) {
        if (QLineEdit *name = dialog->findChild<QLineEdit *>("Mnemonic"))
            name->setText("aaa");
        dialog->findChild<QLineEdit *>("Login")->setText("aaa");
        dialog->findChild<QLineEdit *>("Password")->setText("x");
        dialog->findChild<QLineEdit *>("MailHost")->setText("localhost");
        QTest::mouseClick(dialog->findChild<QPushButton *>("Ok"), Qt::LeftButton);
    };
    QCOMPARE(accountMenu(), (QStringList{"principale* Ctrl+1", "casa Ctrl+2", "lavoro Ctrl+3", "spento Ctrl+4"}));
    // A new account goes last, whatever its name, and its key works before the menu is opened again.
    session->modals.onDialog(fill);
    window().MNew->trigger();
    QVERIFY(session->modals.finished());
    QCOMPARE(accountEntries(),
             (QStringList{"principale* Ctrl+1", "casa Ctrl+2", "lavoro Ctrl+3", "spento Ctrl+4", "aaa Ctrl+5"}));
    // The new account gets Ctrl+5, right after spento.
    QCOMPARE(pressAccountKey(Qt::Key_5), QString("aaa"));
    QCOMPARE(pressAccountKey(Qt::Key_2), QString("casa"));

    // A file removed behind the program's back: the ones after it move up, on the keys as in the menu.
    QVERIFY(QFile::remove(pathOf("lavoro.tlbx")));
    // With lavoro gone, aaa moves from Ctrl+5 to Ctrl+4. Ctrl+5 then has no account, so the next
    // press leaves aaa active.
    QCOMPARE(pressAccountKey(Qt::Key_4), QString("aaa"));
    QCOMPARE(accountEntries(), (QStringList{"principale Ctrl+1", "casa Ctrl+2", "spento Ctrl+3", "aaa* Ctrl+4"}));
    QCOMPARE(pressAccountKey(Qt::Key_5), QString("aaa"));
    QCOMPARE(pressAccountKey(Qt::Key_2), QString("casa"));

    // The default account comes first once Setup has saved it.
    QVERIFY(QFile::remove(pathOf("account.cfg")));
    // Without account.cfg, casa is first and becomes the active account.
    QCOMPARE(accountMenu(), (QStringList{"casa* Ctrl+1", "spento Ctrl+2", "aaa Ctrl+3"}));
    session->modals.onDialog(fill);
    window().MSetup->trigger();
    QVERIFY(session->modals.finished());
    // Setup writes account.cfg again, and principale returns to first place as the active account.
    QCOMPARE(accountEntries(), (QStringList{"principale* Ctrl+1", "casa Ctrl+2", "spento Ctrl+3", "aaa Ctrl+4"}));
    QCOMPARE(pressAccountKey(Qt::Key_2), QString("casa"));

    // A later start numbers them the same: "aaa" does not jump ahead by its name.
    QVERIFY(WriteBytes(pathOf("bbb.tlbx"), AccountBytes("bbb", dovecot->port())));
    QStringList names;
    for (const KnownAccount &known : KnownAccounts())
        names << known.name;
    // bbb is written straight into the folder and comes after aaa.
    QCOMPARE(names, (QStringList{"principale", "casa", "spento", "aaa", "bbb"}));
}

void SeveralAccountsTest::editingANamedAccountWritesOnlyItsFile()
{
    const QByteArray defaultBefore = ReadBytes(pathOf("account.cfg"));
    const QByteArray casaBefore = ReadBytes(pathOf("casa.tlbx"));
    // lavoro is active, so Modifica edits lavoro.tlbx.
    window().SelectAccount(pathOf("lavoro.tlbx"));
    const auto fill = [](QDialog *dialog, const QString &name) {
        if (QLineEdit *box = dialog->findChild<QLineEdit *>("Mnemonic"))
            box->setText(name);
        dialog->findChild<QLineEdit *>("Login")->setText("lavoro");
        dialog->findChild<QLineEdit *>("Password")->setText("nuova");
        dialog->findChild<QLineEdit *>("MailHost")->setText("localhost");
        QTest::mouseClick(dialog->findChild<QPushButton *>("Ok"), Qt::LeftButton);
    };
    QString caption;
    QString shownLogin;
    session->modals.onDialog([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        shownLogin = dialog->findChild<QLineEdit *>("Login")->text();
        // Passing an empty name leaves Mnemonic empty, because editing keeps the account's own
        // file.
        fill(dialog, QString());
    });
    window().MModifica->trigger();
    QVERIFY(session->modals.finished());
    QCOMPARE(caption, QString(" Account lavoro"));
    QCOMPARE(shownLogin, QString("lavoro"));
    QCOMPARE(window().Info->text(), QString(" Account attivo: lavoro"));

    // The same values saved as a new account.
    session->modals.onDialog([&](QDialog *dialog) {
        // The new account gets Dovecot's port explicitly so that its file can equal lavoro's,
        // whose port the edit kept.
        dialog->findChild<QLineEdit *>("HostPort")->setText(QString::number(dovecot->port()));
        fill(dialog, "copia");
    });
    window().MNew->trigger();
    QVERIFY(session->modals.finished());
    QCOMPARE(ReadBytes(pathOf("lavoro.tlbx")), ReadBytes(pathOf("copia.tlbx")));
    // The third line is the host, and it keeps its \r because the split is on \n only.
    QCOMPARE(ReadBytes(pathOf("lavoro.tlbx")).split('\n').at(2), QByteArray("localhost\r"));
    QCOMPARE(PermissionBits(pathOf("lavoro.tlbx")), 0600);
    QCOMPARE(ReadBytes(pathOf("account.cfg")), defaultBefore);
    QCOMPARE(ReadBytes(pathOf("casa.tlbx")), casaBefore);
    // No box appeared for either save.
    QVERIFY(session->modals.boxes().isEmpty());

    // For the default account it is Setup.
    session->modals.onDialog([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        // Escape cancels, so the dialog is only opened for its title.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    window().SelectAccount(pathOf("account.cfg"));
    window().MModifica->trigger();
    QVERIFY(session->modals.finished());
    QCOMPARE(caption, QString(" Account principale"));
}

void SeveralAccountsTest::watchedAccountsAreChosenAndKept()
{
    QStringList names;
    QStringList ticked;
    QString caption;
    bool everyControlNamed = true;
    session->modals.onDialog([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        for (QWidget *control : dialog->findChildren<QWidget *>()) {
            // Every control that takes focus, apart from labels, must have an accessible name.
            if (control->focusPolicy() != Qt::NoFocus && !qobject_cast<QLabel *>(control))
                everyControlNamed = everyControlNamed && !QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty();
        }
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
            names << box->text();
            if (box->isChecked())
                ticked << box->text();
            // Only principale and lavoro stay ticked when OK is pressed.
            box->setChecked(box->text() == "lavoro" || box->text() == "principale");
        }
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    window().MControllati->trigger();
    QVERIFY(session->modals.finished());
    QCOMPARE(caption, QString(" Account controllati"));
    QVERIFY(everyControlNamed);
    QCOMPARE(names, (QStringList{"principale", "casa", "lavoro", "spento"}));
    // Until chosen, the active account alone.
    QCOMPARE(ticked, QStringList{"principale"});
    const QStringList chosen = {pathOf("account.cfg"), pathOf("lavoro.tlbx")};
    QStringList watched;
    for (WatchedAccount *account : watch().accounts())
        watched << account->path();
    // The watched accounts keep the menu's order, and the same paths are saved under
    // ControlloAutomatico/account.
    QCOMPARE(watched, chosen);
    QCOMPARE(QSettings(pathOf(SettingsFileName), QSettings::IniFormat).value("ControlloAutomatico/account").toStringList(),
             chosen);

    // Esc changes nothing; nor does switching the active account.
    session->modals.onDialog([](QDialog *dialog) {
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            box->setChecked(false);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    window().MControllati->trigger();
    QVERIFY(session->modals.finished());
    window().SelectAccount(pathOf("casa.tlbx"));
    // Escape kept the two chosen accounts, and switching to casa does not make it watched.
    QCOMPARE(watch().accounts().size(), 2);
    QVERIFY(!watch().account(pathOf("casa.tlbx")));

    // The next start watches the same.
    FMain next;
    // A second window loading the same folder reads the saved choice.
    next.Load(session->folder.path());
    QCOMPARE(next.watch()->accounts().size(), 2);
    QCOMPARE(next.watch()->accounts().at(1)->path(), pathOf("lavoro.tlbx"));
}

void SeveralAccountsTest::newMailIsAnnouncedPerAccount()
{
    chooseWatched({"principale", "casa", "lavoro", "spento"});
    watch().UseTray();
    // All four are watched, the tray is in use and automatic checking is on.
    window().MAutomatico->trigger();
    // The first round learns what is there.
    runRounds();
    QVERIFY(notifications->shown.isEmpty());

    // Two messages go to lavoro and one to casa. principale's mailbox stays unchanged, so it gets
    // no notification.
    QVERIFY(dovecot->deliver(Mail("Anna <anna@example.com>", "Cena"), "cena", "lavoro"));
    QVERIFY(dovecot->deliver(Mail("Bruno <bruno@example.com>", "Conto"), "conto", "lavoro"));
    QVERIFY(dovecot->deliver(Mail("Carla <carla@example.com>", "Foto"), "foto", "casa"));
    runRounds();

    // One notification per account with new mail. The two can arrive in either order, so the
    // summaries are sorted before comparison.
    QTRY_COMPARE(notifications->shown.size(), 2);
    QStringList summaries;
    for (const FakeNotifications::Shown &shown : notifications->shown)
        summaries << shown.summary;
    summaries.sort();
    QCOMPARE(summaries, (QStringList{"1 nuovo messaggio - casa", "2 nuovi messaggi - lavoro"}));
    TrayIcon &tray = *watch().tray();
    const QStringList lines = tray.icon().toolTip().split('\n');
    QCOMPARE(lines.first(4), (QStringList{"Tallybox", "principale: 0 nuovi", "casa: 1 nuovo", "lavoro: 2 nuovi"}));
    QVERIFY2(lines.value(4).startsWith("spento: Connessione non riuscita"), qPrintable(lines.value(4)));
    // The count of all, and the mark of spento's failed round.
    QCOMPARE(IconImage(tray.icon().icon()), IconImage(IconWithFailure(IconWithCount(TallyboxIcon(), 3))));
    QCOMPARE(Texts(tray.menu().actions()).first(4), (QStringList{"principale (0)", "casa (1)", "lavoro (2)", "spento (0)"}));
    // Each its own back-off: only the account that is down waits longer.
    QCOMPARE(watch().account(pathOf("spento.tlbx"))->schedule().CurrentWaitMinutes(), 60);
    QCOMPARE(watch().account(pathOf("lavoro.tlbx"))->schedule().CurrentWaitMinutes(), 15);

    // A click on lavoro's notification makes it active and checks it.
    const auto lavoro = std::find_if(notifications->shown.cbegin(), notifications->shown.cend(),
                                     [](const auto &shown) { return shown.summary.endsWith("lavoro"); });
    window().hide();
    // Emitting ActionInvoked with "default" plays a click on the notification's body.
    emit notifications->ActionInvoked(lavoro->id, QStringLiteral("default"));
    // lavoro's two new messages are listed once the check runs.
    QTRY_COMPARE(window().lvMessaggi->topLevelItemCount(), 2);
    QVERIFY(session->waitUntilIdle());
    QVERIFY(window().isVisible());
    QCOMPARE(window().Info->text(), QString(" Account attivo: lavoro"));
    QCOMPARE(tray.icon().toolTip().split('\n').at(3), QString("lavoro: 0 nuovi"));
    // Quit ends the session, and RoundMayStart() has to turn true before the next step.
    QTest::mouseClick(window().Quit, Qt::LeftButton);
    QTRY_VERIFY(watch().RoundMayStart());

    // casa's entry in the tray does the same for casa.
    tray.menu().actions().at(1)->trigger();
    QTRY_COMPARE(window().Info->text(), QString(" Account attivo: casa"));
    QTRY_COMPARE(window().lvMessaggi->topLevelItemCount(), 1);
    QVERIFY(session->waitUntilIdle());
    QCOMPARE(tray.icon().toolTip().split('\n').at(2), QString("casa: 0 nuovi"));
    QTest::mouseClick(window().Quit, Qt::LeftButton);
    QTRY_VERIFY(watch().RoundMayStart());
    QVERIFY(session->modals.boxes().isEmpty());
}

void SeveralAccountsTest::atMostFourConnectionsAtOnce()
{
    // A server that takes connections and says nothing.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> accepted;
    // Every accepted socket is kept and never answered, so each connection stays in use.
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted << socket;
    });
    QStringList names{"principale"};
    // The default account and a1 to a5 all point at the silent server, which makes six accounts.
    QVERIFY(WriteBytes(pathOf("account.cfg"), AccountBytes("a0", silent.serverPort())));
    for (int i = 1; i < 6; ++i) {
        names << QString("a%1").arg(i);
        QVERIFY(WriteBytes(pathOf(names.last() + ".tlbx"), AccountBytes(names.last(), silent.serverPort())));
    }
    window().SelectAccount(pathOf("account.cfg"));
    chooseWatched(names);
    QCOMPARE(watch().accounts().size(), 6);

    for (WatchedAccount *account : watch().accounts())
        emit account->schedule().due();
    // connectionsInUse() already reads 4 straight after the six due signals, with two accounts
    // left waiting.
    QCOMPARE(watch().connectionsInUse(), 4);
    QTRY_COMPARE(accepted.size(), 4);

    // One closed by the server: its line tells, and a waiting account takes the connection.
    accepted.first()->close();
    // The closed connection frees a slot, so a fifth connection arrives while the count stays at
    // 4.
    QTRY_COMPARE(accepted.size(), 5);
    QCOMPARE(watch().connectionsInUse(), 4);
    int failed = 0;
    for (WatchedAccount *account : watch().accounts())
        failed += account->failure.isEmpty() ? 0 : 1;
    QCOMPARE(failed, 1);
}

// Four servers that log in and then send UIDL's reply a byte a second hold
// the four connections only until their rounds' deadlines: the healthy
// account waiting behind them gets its round.
void SeveralAccountsTest::tricklingServersGiveWayToAHealthyAccount()
{
    std::vector<std::unique_ptr<ScriptedPop3Server>> slowServers;
    QStringList slowNames;
    for (int i = 1; i <= 4; ++i) {
        slowNames << QString("lento%1").arg(i);
        // The script logs in, with any PASS matched by pattern, then answers UIDL with 60 bytes at
        // one byte per second, which lasts well past the 2-second deadline.
        slowServers.push_back(std::make_unique<ScriptedPop3Server>(
            QStringList{"S: +OK pronto", "C: CAPA", "S: -ERR", "C: USER " + slowNames.last(), "S: +OK", "M: PASS .*",
                        "S: +OK", "C: UIDL", "S: +OK"}
            + Trickled(QByteArray(60, 'x'), 1000)));
        QVERIFY(WriteBytes(pathOf(slowNames.last() + ".tlbx"),
                           AccountBytes(slowNames.last(), slowServers.back()->port())));
    }
    chooseWatched(slowNames + QStringList{"lavoro"});
    for (const QString &name : slowNames) {
        WatchedAccount *slow = watch().account(pathOf(name + ".tlbx"));
        // The deadline is set before the round is made due, so it applies to this round.
        slow->check().setRoundDeadlineMs(2000);
        emit slow->schedule().due();
    }
    WatchedAccount *healthy = watch().account(pathOf("lavoro.tlbx"));
    QSignalSpy healthyEnd(&healthy->check(), &BackgroundCheck::finished);
    emit healthy->schedule().due();
    QCOMPARE(watch().connectionsInUse(), 4);
    // All four slots are held by the slow accounts, so the healthy account is still waiting.
    QVERIFY(!healthy->check().Running());

    QTRY_COMPARE_WITH_TIMEOUT(healthyEnd.count(), 1, 15000);
    QCOMPARE(healthy->failure, QString());
    // The healthy account keeps a 15-minute wait, while each slow one moves to 30 after its
    // timed-out round.
    QCOMPARE(healthy->schedule().CurrentWaitMinutes(), 15);
    for (int i = 0; i < 4; ++i) {
        WatchedAccount *slow = watch().account(pathOf(slowNames.at(i) + ".tlbx"));
        QCOMPARE(slow->failure, QString("Il server risponde troppo lentamente"));
        QCOMPARE(slow->schedule().CurrentWaitMinutes(), 30);
        // When a round times out, its connection is closed as well.
        QTRY_VERIFY(slowServers.at(i)->clientHasClosed());
    }
    QTRY_COMPARE(watch().connectionsInUse(), 0);
}

void SeveralAccountsTest::secondStartRaisesTheFirst()
{
    QTemporaryDir runtime;
    // The lock and socket files go to a temporary runtime folder, away from any real copy.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // The first copy, for the folder the built program keeps its files in.
    SingleInstance first(ChooseFileFolders(TALLYBOX_BINARY_DIR, UserConfigFolder()).files);
    QVERIFY(first.Claim());
    connect(&first, &SingleInstance::raiseRequested, &watch(), &Watch::ShowWindow);
    window().hide();

    QProcess second;
    // The second start must exit normally with code 0 after asking the first copy to raise its
    // window.
    second.start(TALLYBOX_BINARY_DIR "/tallybox");
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY(window().isVisible());
}

void SeveralAccountsTest::lockOfACrashedCopyIsTakenOver()
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QProcess crashing;
    crashing.start(TALLYBOX_BINARY_DIR "/tallybox");
    // The socket is no regular file, so only the QDir::System filter finds it. Its appearance
    // shows that the first copy holds the lock.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(runtime.path()).entryList({"tallybox-*.sock"}, QDir::System).isEmpty(), 15000);
    // Killing the process leaves its lock file behind.
    crashing.kill();
    QVERIFY(crashing.waitForFinished());
    QVERIFY(!QDir(runtime.path()).entryList({"tallybox-*.lock"}, QDir::Files).isEmpty());

    SingleInstance next(ChooseFileFolders(TALLYBOX_BINARY_DIR, UserConfigFolder()).files);
    // Claim() succeeds even though the dead copy's lock file is still there.
    QVERIFY(next.Claim());
}

QTEST_MAIN(SeveralAccountsTest)
#include "tst_severalaccounts.moc"
