#include "app/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The user's own, a folder and not a link, and closed to other writers.
bool IsPrivateFolder(const QString &folder)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

QString PrivateProgramFolder()
{
    // Not Qt's runtime location: without XDG_RUNTIME_DIR that is a folder
    // under /tmp that another user may have made first, and Qt warns of it
    // at every call.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime))
        return runtime;
    const QString own = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!QFileInfo(own).isDir()) {
        QDir().mkpath(QFileInfo(own).absolutePath());
        QDir().mkdir(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return IsPrivateFolder(own) ? own : QString();
}
