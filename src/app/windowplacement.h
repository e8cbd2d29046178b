#pragma once

#include <QString>

class QWidget;

// The main window's size, position and state, kept in tallybox.ini (Qt's INI
// format, owner-only) in the folder of the account files, from one start to
// the next. A symbolic link in the file's place is neither read nor written.
inline const QString SettingsFileName = QStringLiteral("tallybox.ini");

void RestoreWindowPlacement(QWidget &window, const QString &folder);
void SaveWindowPlacement(const QWidget &window, const QString &folder);
