#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The desktop's own way to start the program at login (XDG Autostart): an
// entry tallybox.desktop in the autostart folder of the user's configuration
// folder, which starts the program with AutostartArgument.
inline const QString AutostartArgument = QStringLiteral("--autostart");

// Whether the desktop started this copy at login.
bool StartedAtLogin(const QStringList &arguments);

// $XDG_CONFIG_HOME/autostart/tallybox.desktop, ~/.config standing in for a missing or relative $XDG_CONFIG_HOME.
QString AutostartEntryPath();

// The entry that starts program, an absolute path, at login; empty when the
// path holds a control character no entry can carry.
QByteArray AutostartEntry(const QString &program);

// A normal file, not a link, stands at path: the desktop starts the program.
bool AutostartEntryExists(const QString &path);

// Writes the entry for program in one step, the folder created when missing.
// False when it could not be written, or a link stands at path: it is never
// followed.
bool WriteAutostartEntry(const QString &path, const QString &program);

// True once nothing stands at path.
bool RemoveAutostartEntry(const QString &path);
