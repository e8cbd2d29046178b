#pragma once

#include <QString>

#include <memory>

class QSettings;

// tallybox.ini in the folder of the account files: Qt's INI format, readable
// by its owner only. Only a normal file there is read or written: a symbolic
// link planted there would redirect the write, and a pipe would never answer.
inline const QString SettingsFileName = QStringLiteral("tallybox.ini");

// Null when the file may not be used; a settings object that starts empty
// when there is no file yet.
std::unique_ptr<QSettings> OpenSettingsFile(const QString &folder);
// Writes what was set and keeps the file to its owner; false when the write failed.
bool SaveSettingsFile(QSettings &settings);
