// "Avvia all'accesso": the autostart entry the option writes and removes,
// and how the program shows itself when the desktop starts it at login.
#include "accounts/accountfile.h"
#include "app/fmain.h"
#include "app/modulestate.h"
#include "watch/autostartentry.h"
#include "watch/trayicon.h"
#include "watch/watch.h"
#include "watch/watchedaccount.h"
#include "watch/watchsettings.h"

#include "desktopentry.h"
#include "filebytes.h"
#include "plantedlink.h"
#include "sessionfixture.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class AutostartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void optionWritesAndRemovesTheEntry();
    void withoutAnAbsoluteConfigFolderTheEntryGoesUnderHome_data();
    void withoutAnAbsoluteConfigFolderTheEntryGoesUnderHome();
    void linkIsNotFollowed_data();
    void linkIsNotFollowed();
    void execQuotesTheProgram_data();
    void execQuotesTheProgram();
    void startAtLogin_data();
    void startAtLogin();

private:
    QString entryPath() const { return config.filePath("autostart/tallybox.desktop"); }

    QTemporaryDir config;
};

void AutostartTest::initTestCase()
{
    // Before any window reads where the entry belongs.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCOMPARE(AutostartEntryPath(), entryPath());
}

void AutostartTest::init()
{
    QDir(config.filePath("autostart")).removeRecursively();
}

void AutostartTest::optionWritesAndRemovesTheEntry()
{
    SessionFixture session(1);
    FMain &window = session.window;
    QAction *option = window.MAvvio;
    QCOMPARE(option->text(), QString("A&vvia all'accesso"));
    QVERIFY(window.MOpzioni->actions().contains(option));
    QVERIFY(option->isCheckable());
    QVERIFY(!option->isChecked());

    // The autostart folder is missing: it is made, the owner's only.
    option->trigger();
    QVERIFY(option->isChecked());
    QCOMPARE(DesktopEntryProblems(entryPath()), QByteArray());
    const QMap<QString, QString> keys = DesktopKeys(entryPath());
    QCOMPARE(keys.value("Exec"), QCoreApplication::applicationFilePath() + " --autostart");
    QCOMPARE(keys.value("Type"), QString("Application"));
    QCOMPARE(keys.value("Name"), QString("Tallybox"));
    QCOMPARE(keys.value("Icon"), QString("tallybox"));
    QCOMPARE(keys.value("X-GNOME-Autostart-enabled"), QString("true"));
    QCOMPARE(PermissionBits(config.filePath("autostart")), 0700);

    // Removed behind the program's back, the entry is shown unticked when the menu opens.
    QVERIFY(QFile::remove(entryPath()));
    emit window.MOpzioni->aboutToShow();
    QVERIFY(!option->isChecked());
    option->trigger();
    QVERIFY(QFileInfo::exists(entryPath()));

    // The next start finds it ticked; unticking removes the entry.
    FMain next;
    next.Load(session.folder.path());
    QVERIFY(next.MAvvio->isChecked());
    next.MAvvio->trigger();
    QVERIFY(!next.MAvvio->isChecked());
    QCOMPARE(FolderEntries(config.filePath("autostart")), QStringList());
    QVERIFY(session.modals.boxes().isEmpty());
}

void AutostartTest::withoutAnAbsoluteConfigFolderTheEntryGoesUnderHome_data()
{
    QTest::addColumn<QByteArray>("configHome");
    // XDG Base Directory: a relative path is to be ignored, as if unset.
    QTest::newRow("relative") << QByteArray("relativo");
    QTest::newRow("unset") << QByteArray();
}

void AutostartTest::withoutAnAbsoluteConfigFolderTheEntryGoesUnderHome()
{
    QFETCH(QByteArray, configHome);
    QTemporaryDir home;
    QTemporaryDir current;
    const QByteArray homeBefore = qgetenv("HOME");
    const QString currentBefore = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(home.path()));
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);
    QVERIFY(QDir::setCurrent(current.path()));

    SessionFixture session(1);
    session.window.MAvvio->trigger();
    const QString written = home.filePath(".config/autostart/tallybox.desktop");
    const bool inHome = QFileInfo(written).isFile();
    const QStringList inCurrent = FolderEntries(current.path());

    QDir::setCurrent(currentBefore);
    qputenv("HOME", homeBefore);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QVERIFY(session.window.MAvvio->isChecked());
    QVERIFY(inHome);
    QCOMPARE(inCurrent, QStringList());
    QCOMPARE(DesktopEntryProblems(written), QByteArray());
}

void AutostartTest::linkIsNotFollowed_data()
{
    AddLinkKindRows();
}

void AutostartTest::linkIsNotFollowed()
{
    QFETCH(PlantedLink::Kind, link);
    QVERIFY(QDir().mkpath(config.filePath("autostart")));
    const PlantedLink planted(entryPath(), link);
    SessionFixture session(1);
    QAction *option = session.window.MAvvio;
    QVERIFY(!option->isChecked());

    option->trigger();

    QVERIFY(planted.untouched());
    QVERIFY(!option->isChecked());
    QCOMPARE(session.modals.boxes().size(), 1);
    const ModalScript::SeenBox box = session.modals.boxes().first();
    QCOMPARE(box.title, QString(" Errore"));
    QCOMPARE(box.text, QString("Errore di scrittura dell'avvio all'accesso..."));
    QVERIFY2(box.detail.contains(entryPath()), qPrintable(box.detail));
}

void AutostartTest::execQuotesTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/tallybox" << "/usr/bin/tallybox --autostart";
    QTest::newRow("blank") << "/opt/Tally Box/tallybox" << "\"/opt/Tally Box/tallybox\" --autostart";
    // Within the quotes a backslash before " ` $ \, then each backslash doubled as in any string.
    QTest::newRow("reserved") << "/opt/a$b\"c\\d`e/tallybox"
                              << "\"/opt/a\\\\$b\\\\\"c\\\\\\\\d\\\\`e/tallybox\" --autostart";
    QTest::newRow("percent, not a field code") << "/opt/100%/tallybox" << "/opt/100%%/tallybox --autostart";
    QTest::newRow("accented") << "/home/niccolò/tallybox" << "/home/niccolò/tallybox --autostart";
}

void AutostartTest::execQuotesTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QVERIFY(WriteAutostartEntry(entryPath(), program));
    QCOMPARE(DesktopEntryProblems(entryPath()), QByteArray());
    QCOMPARE(DesktopKeys(entryPath()).value("Exec"), exec);
}

void AutostartTest::startAtLogin_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("watching");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("shown");
    const QStringList atLogin{"/usr/bin/tallybox", "--autostart"};
    QTest::newRow("at login, watching, tray") << atLogin << true << true << false;
    QTest::newRow("at login, not watching") << atLogin << false << true << true;
    // Nothing to bring it back from.
    QTest::newRow("at login, watching, no tray") << atLogin << true << false << true;
    QTest::newRow("by hand, watching") << QStringList{"/usr/bin/tallybox"} << true << true << true;
}

void AutostartTest::startAtLogin()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, watching);
    QFETCH(bool, tray);
    QFETCH(bool, shown);
    QTemporaryDir folder;
    Module() = ModuleState{};
    QVERIFY(WriteBytes(folder.filePath("account.cfg"), "utente\r\n" + ScramblePassword("segreto").toLatin1()
                                                           + "\r\n127.0.0.1\r\n1\r\n"));
    WatchSettings settings;
    settings.enabled = watching;
    QVERIFY(settings.Save(folder.path()));

    FMain window;
    Watch &watch = *window.watch();
    // The offscreen platform has no tray of its own.
    if (tray)
        watch.UseTray();
    window.Load(folder.path());
    watch.ShowAtStart(StartedAtLogin(arguments));

    QCOMPARE(window.isVisible(), shown);
    QCOMPARE(watch.activeAccount()->schedule().Waiting(), watching);
    if (!tray)
        return;
    QCOMPARE(watch.tray()->icon().isVisible(), watching);
    if (shown)
        return;
    // The tray brings it up.
    QMenu &menu = watch.tray()->menu();
    emit menu.aboutToShow();
    const QList<QAction *> entries = menu.actions();
    const auto show = std::find_if(entries.begin(), entries.end(),
                                   [](QAction *entry) { return entry->text() == QString("Mostra"); });
    QVERIFY(show != entries.end());
    (*show)->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

QTEST_MAIN(AutostartTest)
#include "tst_autostart.moc"
