#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Permissions do not hold root back, and the tests run as root on the build
// machines. What a test must see refused by permissions therefore runs as the
// user "nobody" when the tests run as root, and as the tests' own user
// otherwise.

bool RunningAsRoot();

// The name of the user the pieces below run as.
QString UnprivilegedUserName();

// Hands path over to the user the pieces below run as: a no-op unless root.
bool HandToUnprivilegedUser(const QString &path);

// Runs work in a child process as that user; true when work returned true
// there. Work must not touch windows or the event loop.
bool RunUnprivileged(const std::function<bool()> &work);

// The command line that runs command as that user, with no supplementary groups.
QStringList UnprivilegedCommand(const QStringList &command);
