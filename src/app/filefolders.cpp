#include "app/filefolders.h"

#include "app/filesearch.h"
#include "app/modulestate.h"
#include "app/texthelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString DefaultAccountName = QStringLiteral("account.cfg");

bool CreateOwnerOnlyFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    // The parents are the user's business; the folder itself holds passwords.
    return QDir().mkpath(QFileInfo(folder).absolutePath())
           && QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Installed under a prefix (/usr, /usr/local): the program shares its folder
// with every other program there, and the data folder the install puts
// beside it tells so. Removing the package would leave the user's files behind.
bool InstalledUnderPrefix(const QString &program)
{
    return QFileInfo(QDir(program).filePath(QStringLiteral(TALLYBOX_DATA_FROM_PROGRAM))).isDir();
}
} // namespace

FileFolders ChooseFileFolders(const QString &programFolder, const QString &userFolder)
{
    const QString program = EnsureBackslash(programFolder);
    if (QFileInfo(program).isWritable() && !InstalledUnderPrefix(program))
        return {program, false, QString()};

    FileFolders folders{EnsureBackslash(QDir::toNativeSeparators(userFolder)), true, QString()};
    CreateOwnerOnlyFolder(userFolder);
    const QString shared = program + DefaultAccountName;
    if (NormalFileExists(shared) && QFileInfo(shared).isReadable())
        folders.sharedDefault = shared;
    return folders;
}

QString UserConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

void SettleFileFolders(const QString &programFolder)
{
    const FileFolders folders = ChooseFileFolders(programFolder, UserConfigFolder());
    Module().AppPath = folders.files;
    Module().FilesPerUser = folders.perUser;
    Module().SharedDefaultAccount = folders.sharedDefault;
}

QString DefaultAccountToRead()
{
    const QString own = Module().AppPath + DefaultAccountName;
    // A link stays in the way of the shared file: reading and saving refuse it.
    if (Module().SharedDefaultAccount.isEmpty() || QFileInfo(own).isSymLink() || NormalFileExists(own))
        return own;
    return Module().SharedDefaultAccount;
}

QString ChooserStartFolder()
{
    return Module().FilesPerUser ? Module().AppPath : QDir::currentPath();
}
