/*
 * Small file helpers for tests: whole-file reads and writes, the mode bits from stat, and a
 * folder's full listing sorted by name.
 */
#include "filebytes.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int PermissionBits(const QString &path)
{
    struct stat status {};
    // The mask 07777 keeps only the permission, setuid, setgid and sticky bits, so a regular file
    // with st_mode 0100600 yields 0600.
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QStringList FolderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}
