#include "accounts/privatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>

namespace {
bool WriteWhole(int descriptor, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// For a writable file in a folder that refuses new entries. Nothing is
// created, and a link at path makes the open fail instead of being followed.
// Closed to other users before a byte is written; a file that stays open to
// them (another user's) is refused.
// Not in one step: a failure part-way leaves the file part-written.
bool OverwriteInPlace(const QString &path, const QByteArray &bytes)
{
    const int descriptor = OpenNormalFile(path, O_WRONLY);
    if (descriptor < 0)
        return false;
    const bool written = ::fchmod(descriptor, S_IRUSR | S_IWUSR) == 0 && WriteWhole(descriptor, bytes)
                         && ::ftruncate(descriptor, bytes.size()) == 0 && ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && written;
}
} // namespace

int OpenNormalFile(const QString &path, int flags)
{
    // Opening a pipe would wait for its other end.
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                  S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return -1;
    // Asked of what was opened: whatever stood there at a look before may have been swapped.
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        return descriptor;
    ::close(descriptor);
    return -1;
}

bool OpenPrivateFile(QFile &file)
{
    const int descriptor = OpenNormalFile(file.fileName(), O_RDONLY);
    if (descriptor < 0)
        return false;
    if (file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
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
        return OverwriteInPlace(path, bytes);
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
