#include "app/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

std::unique_ptr<QSettings> OpenSettingsFile(const QString &folder)
{
    const QString path = QDir(folder).filePath(SettingsFileName);
    if (QFileInfo(path).isSymLink())
        return nullptr;
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool SaveSettingsFile(QSettings &settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError
           && QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
