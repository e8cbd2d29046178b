#pragma once

#include "app/settingsfile.h"

class QWidget;

// The main window's size, position and state, kept in tallybox.ini
// (SettingsFile) from one start to the next.
//
// The window's size before the restore is the one its current font needs: a
// remembered size never goes below it, since the desktop's font may have
// grown since. Remembered or not, the window ends up inside the available
// area of its screen.
void RestoreWindowPlacement(QWidget &window, const QString &folder);
void SaveWindowPlacement(const QWidget &window, const QString &folder);
