#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Whole-file fixtures for tests: exact bytes in, exact bytes out.
QByteArray ReadBytes(const QString &path);
bool WriteBytes(const QString &path, const QByteArray &bytes);

// The permission bits of a file, like 0600; -1 when it cannot be examined.
int PermissionBits(const QString &path);

// Every entry of a folder, hidden ones included, sorted by name.
QStringList FolderEntries(const QString &folder);
