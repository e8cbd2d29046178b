/*
 * Tests where the program keeps its files. The program folder is used when it is writable and not
 * an installed prefix; otherwise a per-user folder is used, with a readable account.cfg beside the
 * program recorded as the shared default. Other tests check which account.cfg DefaultAccountToRead
 * picks, and that settings are saved only over a normal file. init builds a fresh scratch tree and
 * hands parts of it to an unprivileged user. Each check then runs the code as that user through
 * RunUnprivileged, so folder modes are judged as a non-owner would meet them. cleanup restores the
 * program folder's mode and clears the Module() fields the tests set.
 */
#include "app/filefolders.h"
#include "app/modulestate.h"
#include "app/settingsfile.h"

#include "filebytes.h"
#include "plantedpipe.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString Sep = QDir::separator();
// Mode 0755: the owner may write, and group and others may only read and enter.
const auto EveryoneEnters = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
} // namespace

class FileFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programFolderOrUserFolder_data();
    void programFolderOrUserFolder();
    void existingUserFolderKeepsItsMode();
    void defaultAccountToRead_data();
    void defaultAccountToRead();
    void settingsFileSavedOnlyAsANormalFile_data();
    void settingsFileSavedOnlyAsANormalFile();

private:
    // Names inside the scratch folder, in native separators, so they compare equal to expected
    // paths built with Sep.
    QString pathOf(const QString &name) const { return QDir::toNativeSeparators(scratch->filePath(name)); }

    // Recreated in init and reset in cleanup, so every data row starts from an empty tree.
    std::unique_ptr<QTemporaryDir> scratch;
};

void FileFoldersTest::init()
{
    // The program folder, and a home for the user that the choice runs as.
    scratch = std::make_unique<QTemporaryDir>();
    // Opened so the unprivileged user can reach "program" and "home" inside it.
    QVERIFY(QFile::setPermissions(scratch->path(), EveryoneEnters));
    QVERIFY(QDir(scratch->path()).mkdir("program"));
    QVERIFY(QDir(scratch->path()).mkdir("home"));
    // The user then owns home and can create .config/tallybox under it when a per-user folder is
    // chosen.
    QVERIFY(HandToUnprivilegedUser(pathOf("home")));
}

void FileFoldersTest::cleanup()
{
    // Read-only rows take the owner's write bit off "program"; without it back, its entries could
    // not be deleted when scratch is reset.
    QFile::setPermissions(pathOf("program"), EveryoneEnters);
    // defaultAccountToRead sets these three fields; clearing them keeps one row from leaking into
    // the next.
    Module().AppPath.clear();
    Module().FilesPerUser = false;
    Module().SharedDefaultAccount.clear();
    scratch.reset();
}

void FileFoldersTest::programFolderOrUserFolder_data()
{
    QTest::addColumn<QString>("program"); // the program folder, within the scratch folder
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QString>("defaultAccount"); // the program folder's account.cfg: "", "readable", "unreadable"
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<bool>("shared");
    QTest::newRow("writable program folder") << "program" << true << "readable" << false << false;
    QTest::newRow("read-only, no account.cfg") << "program" << false << "" << true << false;
    QTest::newRow("read-only, readable account.cfg") << "program" << false << "readable" << true << true;
    QTest::newRow("read-only, unreadable account.cfg") << "program" << false << "unreadable" << true << false;
    // Installed under a prefix, its data folder beside: never the files folder, even when writable (root).
    QTest::newRow("installed, writable") << "usr/bin" << true << "" << true << false;
    QTest::newRow("installed, writable, readable account.cfg") << "usr/bin" << true << "readable" << true << true;
    // A folder named bin of a portable copy is its own.
    QTest::newRow("bin folder without data folder") << "copia/bin" << true << "" << false << false;
}

void FileFoldersTest::programFolderOrUserFolder()
{
    QFETCH(QString, program);
    QFETCH(bool, programWritable);
    QFETCH(QString, defaultAccount);
    QFETCH(bool, perUser);
    QFETCH(bool, shared);
    // The installed layout; the folders on the way open to the user the choice runs as.
    for (const QString &folder : {program, QStringLiteral("usr/share/tallybox")}) {
        QVERIFY(QDir(scratch->path()).mkpath(folder));
        // Opens only the first component, e.g. "usr/bin" gives "usr" and "copia/bin" gives
        // "copia".
        QVERIFY(QFile::setPermissions(pathOf(folder.section(u'/', 0, 0)), EveryoneEnters));
    }
    program = pathOf(program);
    const QString user = pathOf("home/.config/tallybox");
    // "readable" gets owner and other read; "unreadable" gets no bits at all, so the unprivileged
    // user cannot open it and the shared default stays empty.
    if (!defaultAccount.isEmpty())
        QVERIFY(WriteBytes(program + Sep + "account.cfg", "u\r\nbdf\r\nh\r\n110\r\n")
                && QFile::setPermissions(program + Sep + "account.cfg",
                                         defaultAccount == "readable" ? QFile::ReadOwner | QFile::ReadOther
                                                                      : QFile::Permissions()));
    // A writable row hands the folder to the unprivileged user; a read-only row leaves it owned by
    // the runner with no write bit.
    if (programWritable)
        QVERIFY(HandToUnprivilegedUser(program));
    else
        QVERIFY(QFile::setPermissions(program, EveryoneEnters & ~QFile::WriteOwner));

    // The expected files folder always ends in Sep; sharedDefault is the full account.cfg path, or
    // empty.
    const FileFolders expected{(perUser ? user : program) + Sep, perUser,
                               shared ? program + Sep + "account.cfg" : QString()};
    // Compared inside the lambda because the choice runs as the other user and only a bool comes
    // back.
    QVERIFY(RunUnprivileged([&] {
        const FileFolders chosen = ChooseFileFolders(program, user);
        return chosen.files == expected.files && chosen.perUser == expected.perUser
               && chosen.sharedDefault == expected.sharedDefault;
    }));
    // The user's folder holds passwords: created for the owner alone, and only when chosen.
    QCOMPARE(PermissionBits(user), perUser ? 0700 : -1);
}

void FileFoldersTest::existingUserFolderKeepsItsMode()
{
    const QString user = pathOf("home/tallybox");
    QVERIFY(QDir().mkdir(user, EveryoneEnters));
    QVERIFY(QFile::setPermissions(pathOf("program"), EveryoneEnters & ~QFile::WriteOwner));
    QVERIFY(RunUnprivileged([&] { return ChooseFileFolders(pathOf("program"), user).perUser; }));
    // The folder existed at 0755 before the choice and keeps that mode, rather than being narrowed
    // to the 0700 a new folder gets.
    QCOMPARE(PermissionBits(user), 0755);
}

void FileFoldersTest::defaultAccountToRead_data()
{
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<QString>("own"); // what stands at the files folder's account.cfg
    QTest::addColumn<bool>("readsShared");
    QTest::newRow("beside the program") << false << "" << false;
    QTest::newRow("user's copy") << true << "file" << false;
    QTest::newRow("no user's copy") << true << "" << true;
    QTest::newRow("a folder named account.cfg") << true << "folder" << true;
    // A symbolic link counts as the user's own copy: the expected path is ownPath, not the shared
    // file it points to.
    QTest::newRow("a link in its place") << true << "link" << false;
}

void FileFoldersTest::defaultAccountToRead()
{
    QFETCH(bool, perUser);
    QFETCH(QString, own);
    QFETCH(bool, readsShared);
    const QString shared = pathOf("program/account.cfg");
    const QString ownPath = pathOf("home/account.cfg");
    QVERIFY(WriteBytes(shared, "u\r\nbdf\r\nh\r\n110\r\n"));
    if (own == "file")
        QVERIFY(WriteBytes(ownPath, "v\r\nbdf\r\nh\r\n110\r\n"));
    else if (own == "folder")
        QVERIFY(QDir().mkdir(ownPath));
    else if (own == "link")
        QVERIFY(QFile::link(shared, ownPath));
    // AppPath is the files folder with a trailing separator; ownPath is that folder plus
    // account.cfg.
    Module().AppPath = pathOf("home") + Sep;
    Module().FilesPerUser = perUser;
    // Left empty when not per-user, so "beside the program" expects ownPath.
    Module().SharedDefaultAccount = perUser ? shared : QString();

    QCOMPARE(DefaultAccountToRead(), readsShared ? shared : ownPath);
}

void FileFoldersTest::settingsFileSavedOnlyAsANormalFile_data()
{
    QTest::addColumn<QString>("standing"); // what stands at tallybox.ini: "", "file" (open to everyone), "pipe"
    QTest::addColumn<bool>("saved");
    QTest::newRow("no file yet") << "" << true;
    QTest::newRow("a file") << "file" << true;
    // Either OpenSettingsFile returning null or SaveSettingsFile returning false counts as not
    // saved.
    QTest::newRow("a pipe") << "pipe" << false;
}

void FileFoldersTest::settingsFileSavedOnlyAsANormalFile()
{
    QFETCH(QString, standing);
    QFETCH(bool, saved);
    const QString folder = pathOf("program");
    const QString path = folder + Sep + SettingsFileName;
    std::optional<PlantedPipe> pipe;
    if (standing == "file")
        QVERIFY(WriteBytes(path, "[Vecchio]\nvalore=1\n") && HandToUnprivilegedUser(path)
                && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    if (standing == "pipe") {
        pipe.emplace(path);
        QVERIFY(pipe->planted() && HandToUnprivilegedUser(path));
    }
    // The folder is handed over so the unprivileged user can write in it while saving.
    QVERIFY(HandToUnprivilegedUser(folder));
    QVERIFY(RunUnprivileged([&] {
        const std::unique_ptr<QSettings> settings = OpenSettingsFile(folder);
        if (!settings)
            return !saved;
        settings->setValue("Nuovo/valore", 2);
        return SaveSettingsFile(*settings) == saved;
    }));

    // No copy or lock left beside it.
    QCOMPARE(FolderEntries(folder), QStringList{SettingsFileName});
    // For the pipe, releasedAReader must be false and the pipe must still stand; the mode and
    // content checks below apply only to normal files.
    if (pipe) {
        QVERIFY(!pipe->releasedAReader());
        QVERIFY(pipe->standing());
        return;
    }
    // The "file" row started at 0644, so saving narrows an existing file to 0600.
    QCOMPARE(PermissionBits(path), 0600);
    const QSettings written(path, QSettings::IniFormat);
    QCOMPARE(written.value("Nuovo/valore").toInt(), 2);
    // An absent key reads as 0, so a new file keeps only Nuovo; an existing file keeps its old
    // Vecchio value of 1.
    QCOMPARE(written.value("Vecchio/valore").toInt(), standing == "file" ? 1 : 0);
}

// Each slot runs once per data row, with init and cleanup around each row.
QTEST_MAIN(FileFoldersTest)
#include "tst_filefolders.moc"
