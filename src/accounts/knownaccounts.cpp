#include "accounts/knownaccounts.h"

#include "accounts/faccount.h"
#include "app/filefolders.h"
#include "app/filesearch.h"
#include "app/modulestate.h"
#include "app/settingsfile.h"
#include "app/texthelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString RememberedKey = QStringLiteral("Account/ricordati");
const QString AccountExtension = QStringLiteral("tlbx");

bool UsableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// Remembered because it is not in the folder listing already.
bool FromElsewhere(const QString &path)
{
    const QFileInfo info(path);
    const bool inFolder = QDir(info.absolutePath()) == QDir(Module().AppPath);
    return !(inFolder && (info.suffix() == AccountExtension || path == DefaultAccountPath()));
}

QStringList Remembered(QSettings &settings)
{
    return settings.value(RememberedKey).toStringList();
}
} // namespace

QString KnownAccountName(const QString &path)
{
    if (path == DefaultAccountPath())
        return QStringLiteral("principale");
    QString name = FileNameOf(path);
    return StripExtension(name);
}

QList<KnownAccount> KnownAccounts()
{
    QList<KnownAccount> known;
    const QString defaultRead = DefaultAccountToRead();
    if (UsableFile(defaultRead))
        known.append({DefaultAccountPath(), KnownAccountName(DefaultAccountPath())});
    // Named as the new-account dialog names what it saves.
    for (const QString &name : NormalFilesMatching(Module().AppPath, QStringLiteral("*.") + AccountExtension)) {
        const QString path = Module().AppPath + name;
        if (UsableFile(path))
            known.append({path, KnownAccountName(path)});
    }
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(Module().AppPath);
    if (!settings)
        return known;
    QStringList kept;
    for (const QString &path : Remembered(*settings)) {
        if (!UsableFile(path))
            continue;
        kept << path;
        if (FromElsewhere(path))
            known.append({path, KnownAccountName(path)});
    }
    if (kept != Remembered(*settings)) {
        settings->setValue(RememberedKey, kept);
        SaveSettingsFile(*settings);
    }
    return known;
}

bool RememberAccountFile(const QString &path)
{
    if (!FromElsewhere(path))
        return true;
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(Module().AppPath);
    if (!settings)
        return false;
    QStringList remembered = Remembered(*settings);
    if (remembered.contains(path))
        return true;
    remembered << path;
    settings->setValue(RememberedKey, remembered);
    return SaveSettingsFile(*settings);
}
