/*
 * Lets tests see permissions refuse something even when they run as root, by handing files and
 * work to the "nobody" account. When the tests do not run as root, every helper falls back to the
 * current user and changes nothing. RunUnprivileged forks a child, drops its group and user ids
 * and reports through the child's exit status. UnprivilegedCommand does the same for external
 * programs by putting a setpriv prefix in front of the command line.
 */
#include "unprivileged.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {
const char UnprivilegedName[] = "nobody";

const passwd *UnprivilegedUser()
{
    return getpwnam(UnprivilegedName);
}
} // namespace

bool RunningAsRoot()
{
    return geteuid() == 0;
}

QString UnprivilegedUserName()
{
    const passwd *user = RunningAsRoot() ? UnprivilegedUser() : getpwuid(geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

bool HandToUnprivilegedUser(const QString &path)
{
    if (!RunningAsRoot())
        return true;
    const passwd *user = UnprivilegedUser();
    // lchown changes the owner of a symbolic link itself, not of its target.
    return user && lchown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) == 0;
}

bool RunUnprivileged(const std::function<bool()> &work)
{
    if (!RunningAsRoot())
        return work();
    const passwd *user = UnprivilegedUser();
    if (!user)
        return false;
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The groups and gid must be dropped while the process is still root, since after setuid
        // it can no longer change them. Exit code 2 reports that the switch failed, and the parent
        // treats that as failure.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(2);
        // _exit skips the atexit handlers and static destructors the child inherited from the test
        // process.
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it. Any other error counts as failure.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // Only a normal exit with code 0 is success; a child killed by a signal is failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QStringList UnprivilegedCommand(const QStringList &command)
{
    if (!RunningAsRoot())
        return command;
    const passwd *user = UnprivilegedUser();
    if (!user)
        return {};
    return QStringList{"setpriv", "--reuid=" + QString::number(user->pw_uid),
                       "--regid=" + QString::number(user->pw_gid), "--clear-groups", "--"}
           + command;
}
