#include "app/windowplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

#include <memory>

namespace {
const QString GeometryKey = QStringLiteral("FinestraPrincipale/geometria");

// Null when the file may not be used: a link planted there would redirect the write.
std::unique_ptr<QSettings> OpenSettings(const QString &folder)
{
    const QString path = QDir(folder).filePath(SettingsFileName);
    if (QFileInfo(path).isSymLink())
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}
} // namespace

void RestoreWindowPlacement(QWidget &window, const QString &folder)
{
    const std::unique_ptr<QSettings> settings = OpenSettings(folder);
    if (settings)
        window.restoreGeometry(settings->value(GeometryKey).toByteArray());
}

void SaveWindowPlacement(const QWidget &window, const QString &folder)
{
    const std::unique_ptr<QSettings> settings = OpenSettings(folder);
    if (!settings)
        return;
    settings->setValue(GeometryKey, window.saveGeometry());
    settings->sync();
    QFile::setPermissions(settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
