#pragma once

#include "app/settingsfile.h"

class QWidget;

// The main window's size, position and state, kept in tallybox.ini
// (SettingsFile) from one start to the next.
void RestoreWindowPlacement(QWidget &window, const QString &folder);
void SaveWindowPlacement(const QWidget &window, const QString &folder);
