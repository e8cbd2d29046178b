/*
 * Startup tests for the main window. init builds a fresh temporary folder and a new FMain for each
 * test. Tests load the account file from that folder while a ModalScript answers the boxes and
 * dialogs that open during Load. Other checks cover how the application path is normalised and the
 * designed geometry of the controls, given in twips at 15 per pixel. They also cover the menu and
 * timers, layout scaling on resize, and a settings file that is a pipe. The last tests check where
 * the single-instance lock lives under different XDG variables and an unprivileged user, and that
 * start-up still goes ahead when a pipe or an unresponsive holder sits at the lock's path.
 */
#include "accounts/accountfile.h"
#include "accounts/faccount.h"
#include "app/fmain.h"
#include "app/modulestate.h"
#include "app/settingsfile.h"
#include "app/singleinstance.h"
#include "app/windowplacement.h"

#include "accounttexts.h"
#include "filebytes.h"
#include "modalscript.h"
#include "plantedpipe.h"
#include "unprivileged.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/file.h>

#include <memory>
#include <optional>

namespace {
// The native separator, used to build the expected application path.
const QString Sep = QDir::separator();
// 0755: the owner writes, and group and others may only list and enter, so the unprivileged user
// can reach folders below the test folder.
const auto EveryoneEnters = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
// 0700, also the mode the lock folder must end up with.
const auto OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// What the text boxes show before anything is read into them.
QStringList DesignTimeAccount()
{
    QLabel info;
    FAccount fresh(&info);
    // A dialog that has read nothing gives the texts expected when no account can be loaded.
    return AccountTexts(fresh.boxes());
}
}

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsDefaultAccount_data();
    void loadsDefaultAccount();
    void appPathHasOneTrailingSeparator_data();
    void appPathHasOneTrailingSeparator();

    void controls_data();
    void controls();
    void captionAndMenu();
    void layoutFollowsWindowSize();

    void settingsFileThatIsAPipe();
    void lockStaysInAPrivateFolder_data();
    void lockStaysInAPrivateFolder();
    void startsWhateverStandsAtTheLock_data();
    void startsWhateverStandsAtTheLock();

private:
    std::unique_ptr<QTemporaryDir> folder;
    // Never closed: closing the main window ends the process.
    std::unique_ptr<FMain> main;
};

void StartupTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // Built after the folder and not shown; tests call show themselves when they need it.
    main = std::make_unique<FMain>();
}

void StartupTest::cleanup()
{
    // The window goes first, then the folder it may have read from.
    main.reset();
    folder.reset();
}

void StartupTest::loadsDefaultAccount_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readError");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<QStringList>("account"); // as shown in the dialog, or as loaded when none is shown

    const QStringList designTime = DesignTimeAccount();
    // A missing file and a folder at the file's name both open the dialog with its design-time
    // texts and show no error box.
    QTest::newRow("no account.cfg") << "none" << QByteArray() << false << true << designTime;
    QTest::newRow("a folder named account.cfg") << "folder" << QByteArray() << false << true << designTime;
    // Without a port line the read fails: an error box, then the dialog with the three values
    // read, port 110, and the stored password shown as abc.
    QTest::newRow("three lines") << "file" << QByteArray("u3\r\nbdf\r\npop.tre.it\r\n") << true << true
                                 << QStringList{"u3", "abc", "pop.tre.it", "110"};
    // Four lines read cleanly: no box, no dialog, and the values land in the hidden dialog.
    QTest::newRow("readable") << "file" << QByteArray("u4\r\nbdf\r\npop.quattro.it\r\n995\r\n") << false << false
                              << QStringList{"u4", "abc", "pop.quattro.it", "995"};
}

void StartupTest::loadsDefaultAccount()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readError);
    QFETCH(bool, dialogShown);
    QFETCH(QStringList, account);
    if (fixture == QLatin1String("folder"))
        QVERIFY(QDir(folder->path()).mkdir("account.cfg"));
    if (fixture == QLatin1String("file"))
        QVERIFY(WriteBytes(folder->filePath("account.cfg"), bytes));

    ModalScript script;
    // The error box comes before the account dialog, so its answer is queued first.
    if (readError)
        script.pressInBox(QMessageBox::Ok);
    struct {
        QDialog *dialog = nullptr;
        bool mainVisible = true;
        QStringList account;
    } seen;
    if (dialogShown) {
        // State is captured while the dialog is modal: which dialog it is, whether the main window
        // is already visible, and the box texts. Then the dialog is cancelled.
        script.onDialog([this, &seen](QDialog *modal) {
            seen = {modal, main->isVisible(), AccountTexts(main->accountDialog()->boxes())};
            modal->findChild<QPushButton *>("Annulla")->click();
        });
    }
    main->Load(folder->path());

    QVERIFY(script.finished());
    // No modal may open without a step to handle it.
    QCOMPARE(script.unexpected(), QStringList());
    if (readError) {
        QCOMPARE(script.boxTexts(), QStringList{"Errore di lettura account principale..."});
        QCOMPARE(script.boxes().first().title, QStringLiteral(" Error"));
        QCOMPARE(script.boxes().first().icon, QMessageBox::Critical);
    } else {
        QVERIFY(script.boxes().isEmpty());
    }
    FAccount *accountDialog = main->accountDialog();
    QVERIFY(accountDialog);
    // After Load the account dialog is hidden again, whichever way it was closed.
    QVERIFY(!accountDialog->isVisible());
    if (dialogShown) {
        // The account dialog itself, modal before the main window is shown.
        QCOMPARE(seen.dialog, accountDialog);
        QVERIFY(!seen.mainVisible);
        QCOMPARE(seen.account, account);
    } else {
        QCOMPARE(AccountTexts(accountDialog->boxes()), account);
    }
    // The info label shows the default account text in every row.
    QCOMPARE(main->Info->text(), DefaultAccountInfo);
}

void StartupTest::appPathHasOneTrailingSeparator_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QString>("appPath"); // empty: the program folder plus one separator

    QTest::newRow("without separator") << "" << "";
    // Whether or not the folder name ends in a separator, the stored path must end in exactly one.
    QTest::newRow("with separator") << Sep << "";
    // The root already ends in its separator and is expected unchanged.
    QTest::newRow("root") << QDir::toNativeSeparators(QDir::rootPath())
                          << QDir::toNativeSeparators(QDir::rootPath());
}

void StartupTest::appPathHasOneTrailingSeparator()
{
    QFETCH(QString, programFolder);
    QFETCH(QString, appPath);
    const QString tempFolder = QDir::toNativeSeparators(folder->path());
    // For the non-root rows, a readable account file keeps Load from opening a dialog, and the
    // temporary folder becomes the program folder.
    if (appPath.isEmpty()) {
        QVERIFY(WriteBytes(folder->filePath("account.cfg"), "u\r\nbdf\r\nh\r\n110\r\n"));
        programFolder.prepend(tempFolder);
        appPath = tempFolder + Sep;
    }
    // At the root the account file is usually missing: the dialog that asks for it is dismissed.
    ModalScript script;
    main->Load(programFolder);
    // Module() holds the path that Load stored.
    QCOMPARE(Module().AppPath, appPath);
}

void StartupTest::controls_data()
{
    QTest::addColumn<QString>("container"); // empty: the window's client area
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("caption");

    const QString window;
    QTest::newRow("RicezionePrincipale") << window << QRect(120, 2700, 10875, 3195) << true << true << "";
    QTest::newRow("cmdHelp") << window << QRect(10080, 1320, 795, 210) << true << true << "Help";
    QTest::newRow("Ricezione") << window << QRect(3480, 1500, 735, 495) << false << true << "";
    QTest::newRow("Frame1") << window << QRect(2280, 1440, 1155, 975) << false << true << "";
    QTest::newRow("chkAttach") << "Frame1" << QRect(420, 420, 195, 210) << false << true << "";
    QTest::newRow("FromField") << "Frame1" << QRect(720, 180, 315, 255) << true << true << "";
    QTest::newRow("ToField") << "Frame1" << QRect(720, 420, 315, 255) << true << true << "";
    QTest::newRow("SubjectField") << "Frame1" << QRect(720, 660, 315, 255) << true << true << "";
    QTest::newRow("Label1(0)") << "Frame1" << QRect(60, 180, 615, 195) << true << true << "From";
    QTest::newRow("Label1(1)") << "Frame1" << QRect(60, 420, 615, 195) << true << true << "To";
    QTest::newRow("Label1(2)") << "Frame1" << QRect(60, 660, 615, 195) << true << true << "Subject";
    QTest::newRow("Bottoni") << window << QRect(9960, 600, 1035, 615) << true << false << "";
    QTest::newRow("Cancella") << "Bottoni" << QRect(120, 240, 795, 255) << true << true << "&Cancella";
    QTest::newRow("ListaMessaggi") << window << QRect(3480, 2040, 1215, 270) << false << false << "";
    QTest::newRow("Look") << window << QRect(60, 120, 1335, 495) << true << true << "&Controlla";
    QTest::newRow("Quit") << window << QRect(60, 120, 1335, 495) << false << true << "&Esci";
    QTest::newRow("lvMessaggi") << window << QRect(120, 660, 9795, 1995) << true << true << "";
    // Six LEDs in one row; the gap before the last is 240 twips, the others 180.
    const int ledLefts[] = {1440, 1620, 1800, 1980, 2160, 2400};
    for (int i = 0; i < 6; ++i) {
        QTest::addRow("Led(%d)", i) << window << QRect(ledLefts[i], 420, 135, 195) << true << true << "";
    }
    QTest::newRow("Info") << window << QRect(1440, 120, 9555, 255) << true << true
                          << " Account attivo: default (principale)";
}

void StartupTest::controls()
{
    QFETCH(QString, container);
    QFETCH(QRect, twips);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QString, caption);

    // The data tag is the object name, so every row finds its control by the tag itself.
    auto *control = main->findChild<QWidget *>(QLatin1String(QTest::currentDataTag()));
    QVERIFY(control);
    QWidget *parent = control->parentWidget();
    if (container.isEmpty())
        QCOMPARE(parent, main->centralWidget());
    else
        QCOMPARE(parent->objectName(), container);
    // Twips are divided by 15 with truncation: RicezionePrincipale's 120, 2700, 10875, 3195 become
    // 8, 180, 725, 213.
    QCOMPARE(control->geometry(),
             QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    // The control's own settings, whatever its container's.
    QCOMPARE(!control->isHidden(), visible);
    // isEnabledTo(parent) ignores the container's own state, so Cancella counts as enabled inside
    // the disabled Bottoni.
    QCOMPARE(control->isEnabledTo(parent), enabled);

    // Text is taken from whichever widget type the control is; any other type leaves it empty,
    // which matches the empty captions.
    QString text;
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        text = button->text();
    else if (auto *label = qobject_cast<QLabel *>(control))
        text = label->text();
    else if (auto *box = qobject_cast<QLineEdit *>(control))
        text = box->text();
    else if (auto *box = qobject_cast<QPlainTextEdit *>(control))
        text = box->toPlainText();
    QCOMPARE(text, caption);
}

void StartupTest::captionAndMenu()
{
    QVERIFY(main->windowTitle().contains("Tallybox"));
    QVERIFY(main->windowTitle().contains("2.0"));

    auto *menu = main->findChild<QMenu *>("MAccount");
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("&Account"));
    QStringList items;
    for (const QAction *item : menu->actions())
        items << item->objectName() + '=' + item->text();
    QCOMPARE(items, (QStringList{"MSetup=&Setup", "Mselect=S&eleziona account", "MNew=&Nuovo account",
                                 "MModifica=&Modifica account...",
                                 "MPortachiavi=Conserva la password nel &portachiavi",
                                 "MAccesso=Accesso &OAuth2..."}));

    // The controls without a place are named too, and start idle.
    for (const char *name : {"LedTimer", "TimeOut"}) {
        auto *timer = main->findChild<QTimer *>(name);
        QVERIFY2(timer && !timer->isActive(), name);
    }
    // Intervals are in milliseconds.
    QCOMPARE(main->findChild<QTimer *>("LedTimer")->interval(), 50);
    QCOMPARE(main->findChild<QTimer *>("TimeOut")->interval(), 30000);
    QVERIFY(main->findChild<QObject *>("iList"));
    QVERIFY(main->findChild<QObject *>("MailSocket"));
}

void StartupTest::layoutFollowsWindowSize()
{
    // A complete account with a scrambled password, so Load opens no dialog before the window is
    // shown.
    const QString account = "u\r\n" + ScramblePassword("p") + "\r\nhost\r\n110\r\n";
    QVERIFY(WriteBytes(folder->filePath("account.cfg"), account.toLatin1()));
    main->Load(folder->path());
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));
    const QSize start = main->size();
    // Direct children only, keyed by name, to compare after the window returns to its starting
    // size.
    QHash<QString, QRect> startPlaces;
    for (QWidget *control : main->centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        startPlaces.insert(control->objectName(), control->geometry());
    const QRect cancella = main->Cancella->geometry();

    // Doubling only the width: Look's 60, 120, 1335, 495 twips are 4, 8, 89, 33 pixels, which
    // become 8, 8, 178, 33.
    main->resize(start.width() * 2, start.height());
    QTRY_COMPARE(main->Look->geometry(), QRect(8, 8, 178, 33));
    QCOMPARE(main->Quit->geometry(), main->Look->geometry());
    // Inside its frame, which is scaled too.
    QCOMPARE(main->Cancella->geometry(), QRect(cancella.x() * 2, cancella.y(), cancella.width() * 2, cancella.height()));
    QCOMPARE(main->Cancella->font(), main->Look->font());

    // 25 uneven resizes, width 100% to 160% and height 100% to 140% plus a few pixels. The exact
    // match after going back to the start shows no rounding builds up from step to step.
    for (int step = 1; step <= 25; ++step)
        main->resize(start.width() * (10 + step % 7) / 10, start.height() * (10 + step % 5) / 10 + step);
    main->resize(start);
    QTRY_COMPARE(main->size(), start);
    for (QWidget *control : main->centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QCOMPARE(control->geometry(), startPlaces.value(control->objectName()));
    QCOMPARE(main->Cancella->geometry(), cancella);
}

void StartupTest::settingsFileThatIsAPipe()
{
    QVERIFY(WriteBytes(folder->filePath("account.cfg"), "u\r\nbdf\r\nh\r\n110\r\n"));
    // A named pipe stands where the settings file is read and written.
    const PlantedPipe pipe(folder->filePath(SettingsFileName));
    QVERIFY(pipe.planted());

    main->Load(folder->path());
    // The account is still read even though the settings file is a pipe.
    QCOMPARE(AccountTexts(main->accountDialog()->boxes()), (QStringList{"u", "abc", "h", "110"}));
    SaveWindowPlacement(*main, folder->path());
    // After loading and saving, releasedAReader must stay false and the pipe must still stand, not
    // replaced by a regular file.
    QVERIFY(!pipe.releasedAReader());
    QVERIFY(pipe.standing());
}

void StartupTest::lockStaysInAPrivateFolder_data()
{
    QTest::addColumn<QString>("runtime"); // "own": XDG_RUNTIME_DIR names the user's folder; otherwise
                                          // unset, with at Qt's fallback "foreign" (a folder) or "file"
    QTest::addColumn<bool>("cacheWritable");
    QTest::addColumn<QString>("lockFolder"); // "runtime", "cache", or "" when there is none
    QTest::newRow("the user's runtime folder") << "own" << true << "runtime";
    QTest::newRow("no runtime folder, the fallback another user's") << "foreign" << true << "cache";
    QTest::newRow("no runtime folder, a file at the fallback") << "file" << true << "cache";
    QTest::newRow("no private folder anywhere") << "file" << false << "";
}

void StartupTest::lockStaysInAPrivateFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, cacheWritable);
    QFETCH(QString, lockFolder);
    // Another user can own the fallback folder only when the test runs as root.
    if (runtime == "foreign" && !RunningAsRoot())
        QSKIP("needs another user to own the fallback");
    // The user's temporary folder, cache and runtime folder, and a current
    // folder that user may not write to.
    QVERIFY(QFile::setPermissions(folder->path(), EveryoneEnters));
    const QString temporary = folder->filePath("tmp");
    const QString cache = folder->filePath("cache");
    const QString own = folder->filePath("runtime");
    const QString current = folder->filePath("current");
    for (const QString &made : {temporary, cache, own, current})
        QVERIFY(QDir().mkdir(made, OwnerOnly));
    // The temporary and runtime folders belong to the unprivileged user, so they count as that
    // user's own.
    QVERIFY(HandToUnprivilegedUser(temporary) && HandToUnprivilegedUser(own));
    // An unwritable cache keeps the owner's read and enter bits but not write.
    QVERIFY(cacheWritable ? HandToUnprivilegedUser(cache) : QFile::setPermissions(cache, EveryoneEnters & ~QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(current, EveryoneEnters & ~QFile::WriteOwner));
    // With XDG_RUNTIME_DIR unset, Qt falls back to runtime-<user> in the temporary folder; the
    // rows plant either a folder owned by someone else or a file there.
    const QString fallback = "runtime-" + UnprivilegedUserName();
    if (runtime == "foreign")
        QVERIFY(QDir(temporary).mkdir(fallback, OwnerOnly));
    if (runtime == "file")
        QVERIFY(WriteBytes(temporary + "/" + fallback, ""));

    const QString files = folder->filePath("files");
    // Named as the application is.
    const QString cacheFolder = cache + "/" + QCoreApplication::applicationName();
    const QString expected = lockFolder == "cache" ? cacheFolder : own;
    // The block reports true only if every step inside it succeeds.
    const bool claimed = RunUnprivileged([&] {
        // Without root this runs in the test's own process: all is undone after.
        const QList<std::pair<const char *, QString>> variables = {
            {"XDG_RUNTIME_DIR", runtime == "own" ? own : QString()}, {"TMPDIR", temporary}, {"XDG_CACHE_HOME", cache}};
        QByteArrayList before;
        // Each variable's old value is saved in order, so the guard can restore it by index.
        for (const auto &[name, value] : variables) {
            before << qgetenv(name);
            qputenv(name, QFile::encodeName(value));
        }
        const QString currentBefore = QDir::currentPath();
        // The guard restores the variables and the current folder on every return path.
        const auto restore = qScopeGuard([&] {
            for (qsizetype i = 0; i < variables.size(); ++i)
                qputenv(variables.at(i).first, before.at(i));
            QDir::setCurrent(currentBefore);
        });
        // An unwritable current folder; the check afterwards that it is empty shows no lock was
        // left there.
        if (!QDir::setCurrent(current))
            return false;
        SingleInstance first(files);
        if (!first.Claim())
            return false;
        QStringList kinds;
        if (!lockFolder.isEmpty()) {
            // System includes the socket, and sorting by name puts lock before sock.
            for (const QFileInfo &entry : QDir(expected).entryInfoList({"tallybox-*"}, QDir::Files | QDir::System, QDir::Name))
                kinds << entry.suffix();
        }
        // A lock file and a socket in the expected folder, or nothing at all when no private
        // folder exists.
        if (kinds != (lockFolder.isEmpty() ? QStringList() : QStringList{"lock", "sock"}))
            return false;
        // A later start finds the first where it listens; with no lock to be had, it starts too.
        SingleInstance next(files);
        // With a lock held, a second Claim fails because it finds the first instance; with no lock
        // to be had, it succeeds.
        return next.Claim() == lockFolder.isEmpty();
    });
    QVERIFY(claimed);

    QCOMPARE(FolderEntries(current), QStringList());
    // Besides the planted fallback, nothing is created in the temporary folder.
    QCOMPARE(FolderEntries(temporary), runtime == "own" ? QStringList() : QStringList{fallback});
    // The application's cache subfolder exists only when the lock went there.
    QCOMPARE(QFileInfo::exists(cacheFolder), lockFolder == "cache");
    if (!lockFolder.isEmpty())
        QCOMPARE(PermissionBits(expected), 0700);
}

void StartupTest::startsWhateverStandsAtTheLock_data()
{
    QTest::addColumn<bool>("pipe"); // or the lock held by a copy that never answers
    QTest::addColumn<QString>("logged");
    QTest::newRow("a pipe") << true << "nessun blocco";
    QTest::newRow("a holder that does not answer") << false << "non risponde";
}

void StartupTest::startsWhateverStandsAtTheLock()
{
    QFETCH(bool, pipe);
    QFETCH(QString, logged);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    // The runtime variable is restored on every exit, failed checks included.
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtimeBefore); });
    const QString runtime = folder->filePath("runtime");
    QVERIFY(QDir().mkdir(runtime, OwnerOnly));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString files = folder->filePath("files");
    QStringList locks;
    {
        // Only to learn the lock's name.
        SingleInstance first(files);
        QVERIFY(first.Claim());
        // The lock's name is learned here; the socket shares its folder but not the .lock suffix.
        locks = QDir(runtime).entryList({"tallybox-*.lock"}, QDir::Files);
    }
    QCOMPARE(locks.size(), 1);
    const QString lock = runtime + "/" + locks.first();
    // Removed so that a pipe or a freshly locked file can take its place.
    QFile::remove(lock);
    std::optional<PlantedPipe> planted;
    QFile held(lock);
    if (pipe) {
        planted.emplace(lock);
        QVERIFY(planted->planted());
    } else {
        // A non-blocking exclusive flock, held through held until the test ends, stands for a
        // holder that never answers on the socket.
        QVERIFY(held.open(QIODevice::WriteOnly) && ::flock(held.handle(), LOCK_EX | LOCK_NB) == 0);
    }

    // It starts, and says why in the log only.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    SingleInstance next(files);
    // Claim still succeeds, and the planted pipe must not be disturbed.
    QVERIFY(next.Claim());
    if (pipe) {
        QVERIFY(!planted->releasedAReader());
        QVERIFY(planted->standing());
    }
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
