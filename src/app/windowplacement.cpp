#include "app/windowplacement.h"

#include "app/settingsfile.h"

#include <QSettings>
#include <QWidget>

namespace {
const QString GeometryKey = QStringLiteral("FinestraPrincipale/geometria");
} // namespace

void RestoreWindowPlacement(QWidget &window, const QString &folder)
{
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(folder);
    if (settings)
        window.restoreGeometry(settings->value(GeometryKey).toByteArray());
}

void SaveWindowPlacement(const QWidget &window, const QString &folder)
{
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(folder);
    if (!settings)
        return;
    settings->setValue(GeometryKey, window.saveGeometry());
    SaveSettingsFile(*settings);
}
