#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// The small files beside the program that hold accounts and trusted
// certificates. A symbolic link in their place is never followed: a link
// planted there would send a save, or a read, wherever it points.

// A descriptor for path opened with flags (an access mode, O_CREAT making a
// missing file readable and writable by the owner only), never through a
// symbolic link and never waiting on a pipe; -1 unless it is a normal file.
int OpenNormalFile(const QString &path, int flags);

// Opens file for reading when its path is a normal file itself, not a
// symbolic link, a folder, a pipe or a device; never waits.
bool OpenPrivateFile(QFile &file);

// Replaces the file at path in one step (a temporary file beside it, readable
// and writable by the owner only, renamed over it). When the folder refuses
// the temporary file, an existing normal file at path is overwritten in place
// instead, made readable and writable by the owner only first. False when the
// file cannot be written whole, and, with nothing written anywhere, when path
// is a symbolic link (working or dangling, to a file or a folder), anything
// but a normal file, or, in place, a file the user may not close to others.
bool ReplacePrivateFile(const QString &path, const QByteArray &bytes);
