#pragma once

#include <QString>

#include <memory>

class QSettings;

// tallybox.ini in the folder of the account files: Qt's INI format, readable
// by its owner only. A symbolic link in the file's place is neither read nor
// written: a link planted there would redirect the write.
inline const QString SettingsFileName = QStringLiteral("tallybox.ini");

// Null when the file may not be used.
std::unique_ptr<QSettings> OpenSettingsFile(const QString &folder);
// Writes what was set and keeps the file to its owner; false when the write failed.
bool SaveSettingsFile(QSettings &settings);
