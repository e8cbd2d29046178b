#include "app/settingsfile.h"

#include "accounts/privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {
// QSettings opens its file by name, waiting on a pipe found there, and when
// it writes it also takes a lock file beside it. It works here on a copy in a
// folder of its own, private to the user; the file itself is only read and
// replaced as the account files are.
class StagedSettings : public QSettings {
public:
    StagedSettings(std::unique_ptr<QTemporaryDir> scratch, const QString &target)
        : QSettings(scratch->filePath(SettingsFileName), QSettings::IniFormat)
        , m_scratch(std::move(scratch))
        , m_target(target)
    {
    }
    ~StagedSettings() override
    {
        // While the copy's folder is there: QSettings would make it again
        // to write what is left unsaved.
        sync();
    }

    QString target() const { return m_target; }

private:
    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_target;
};
} // namespace

std::unique_ptr<QSettings> OpenSettingsFile(const QString &folder)
{
    const QString path = QDir(folder).filePath(SettingsFileName);
    auto scratch = std::make_unique<QTemporaryDir>();
    if (!scratch->isValid())
        return nullptr;
    QFile file(path);
    if (OpenPrivateFile(file)) {
        const QByteArray bytes = file.readAll();
        QFile copy(scratch->filePath(SettingsFileName));
        if (file.error() != QFileDevice::NoError || !copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()
            || !copy.flush())
            return nullptr;
    } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // A link, a pipe, a folder, or a file this user may not read.
        return nullptr;
    }
    return std::make_unique<StagedSettings>(std::move(scratch), path);
}

bool SaveSettingsFile(QSettings &settings)
{
    const auto *staged = dynamic_cast<StagedSettings *>(&settings);
    settings.sync();
    if (!staged || settings.status() != QSettings::NoError)
        return false;
    QFile copy(settings.fileName());
    if (!copy.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = copy.readAll();
    return copy.error() == QFileDevice::NoError && ReplacePrivateFile(staged->target(), bytes);
}
