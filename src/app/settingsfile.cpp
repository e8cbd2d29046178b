/*
 * Opens and saves tallybox.ini in the account files folder through QSettings in INI format.
 * OpenSettingsFile gives null for a symbolic link or a path that cannot be opened as a normal
 * file, and an empty QSettings when no file exists yet. SaveSettingsFile syncs and then restricts
 * the file to owner read and write.
 */
#include "app/settingsfile.h"

#include "accounts/privatefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<QSettings> OpenSettingsFile(const QString &folder)
{
    const QString path = QDir(folder).filePath(SettingsFileName);
    const QFileInfo info(path);
    if (info.isSymLink())
        return nullptr;
    // QSettings would wait on a pipe for ever: only a normal file, or none yet.
    if (info.exists()) {
        const int descriptor = OpenNormalFile(path, O_RDONLY);
        if (descriptor < 0)
            return nullptr;
        ::close(descriptor);
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool SaveSettingsFile(QSettings &settings)
{
    settings.sync();
    // Permissions are set only after sync reports no error; a failure in either step gives false.
    return settings.status() == QSettings::NoError
           && QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
