#include "accounts/privatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

bool OpenPrivateFile(QFile &file)
{
    // Opening a pipe would wait for a writer; devices never end.
    const QFileInfo info(file);
    return !info.isSymLink() && info.isFile() && file.open(QIODevice::ReadOnly);
}

bool ReplacePrivateFile(const QString &path, const QByteArray &bytes)
{
    if (QFileInfo(path).isSymLink())
        return false;
    // Not QSaveFile: it writes to a link's target, creating it when the link
    // dangles. A rename replaces whatever stands at path, a link that turned
    // up since the test above included, and never follows it.
    // The random part at the very end: a name of the user's own may hold XXXXXX.
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    // Passwords are only scrambled, not encrypted: keep them from other users.
    if (!temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (temporary.write(bytes) != bytes.size() || !temporary.flush())
        return false;
    temporary.close();
    std::error_code error;
    std::filesystem::rename(temporary.fileName().toStdU16String(), path.toStdU16String(), error);
    if (error)
        return false;
    temporary.setAutoRemove(false);
    return true;
}
