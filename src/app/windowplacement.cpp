/*
 * Restores the main window's saved geometry from the settings file and saves it back. On restore,
 * the window is kept at least as big as it was before the restore and inside its screen's
 * available area. The size is read first, then the stored geometry is applied, then FitPlace
 * adjusts it, unless the window ended up maximised or full screen.
 */
#include "app/windowplacement.h"

#include "app/settingsfile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace {
const QString GeometryKey = QStringLiteral("FinestraPrincipale/geometria");

QRect AvailableArea(const QRect &place)
{
    // The screen under the window's centre, else the primary screen; with no screen at all the
    // area is empty and the restore skips the fit.
    const QScreen *screen = QGuiApplication::screenAt(place.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// place grown to at least needed, then shrunk and moved into available.
QRect FitPlace(const QRect &place, const QSize &needed, const QRect &available)
{
    const QSize size = place.size().expandedTo(needed).boundedTo(available.size());
    // With available 0,0 1920x1040 and a 900-wide window, left is clamped to 0..1020 (right()+1 is
    // the first column past the area), so a saved left of 1500 becomes 1020.
    const int left = std::clamp(place.left(), available.left(), available.right() + 1 - size.width());
    const int top = std::clamp(place.top(), available.top(), available.bottom() + 1 - size.height());
    return QRect(QPoint(left, top), size);
}
} // namespace

void RestoreWindowPlacement(QWidget &window, const QString &folder)
{
    // Read before restoreGeometry replaces the size.
    const QSize needed = window.size();
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(folder);
    if (settings)
        window.restoreGeometry(settings->value(GeometryKey).toByteArray());
    // A maximised window is the screen's business.
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect available = AvailableArea(window.geometry());
    if (!available.isEmpty())
        window.setGeometry(FitPlace(window.geometry(), needed, available));
}

void SaveWindowPlacement(const QWidget &window, const QString &folder)
{
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(folder);
    if (!settings)
        return;
    settings->setValue(GeometryKey, window.saveGeometry());
    SaveSettingsFile(*settings);
}
