/*
 * Builds the list of accounts offered to the user from three sources: account.cfg, the *.tlbx
 * files in the program folder, and paths remembered in the settings file. Remembered paths that
 * are no longer usable files are dropped, and the list is saved again. Named accounts are sorted
 * by a stored order list, and that list is rewritten to match. RememberAccountFile adds a path
 * only when the folder scan would not already find it.
 */
#include "accounts/knownaccounts.h"

#include "accounts/faccount.h"
#include "app/filefolders.h"
#include "app/filesearch.h"
#include "app/modulestate.h"
#include "app/settingsfile.h"
#include "app/texthelpers.h"
#include "session/showntext.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {
const QString RememberedKey = QStringLiteral("Account/ricordati");
const QString OrderKey = QStringLiteral("Account/ordine");
const QString AccountExtension = QStringLiteral("tlbx");

bool UsableFile(const QString &path)
{
    const QFileInfo info(path);
    // isFile follows links, so isSymLink is tested too; a link to a normal file is left out.
    return info.isFile() && !info.isSymLink();
}

// Remembered because it is not in the folder listing already.
bool FromElsewhere(const QString &path)
{
    const QFileInfo info(path);
    // The folders are compared as QDir objects rather than strings, so the same folder written two
    // ways still matches.
    const bool inFolder = QDir(info.absolutePath()) == QDir(Module().AppPath);
    // For example, AppPath/a.tlbx and AppPath/account.cfg give false, since the scan finds them.
    // AppPath/a.txt and /elsewhere/a.tlbx give true.
    return !(inFolder && (info.suffix() == AccountExtension || path == DefaultAccountPath()));
}

QStringList Remembered(QSettings &settings)
{
    return settings.value(RememberedKey).toStringList();
}

// The named accounts in the order they first became known, those new to the
// list after them in the order found: a new account never moves the others'
// numbers. The list is brought up to date when it differs.
QList<KnownAccount> InOrderFirstKnown(const QList<KnownAccount> &found, QSettings &settings)
{
    const QStringList order = settings.value(OrderKey).toStringList();
    QList<KnownAccount> ordered = found;
    std::stable_sort(ordered.begin(), ordered.end(), [&order](const KnownAccount &a, const KnownAccount &b) {
        // A path missing from the stored order ranks as order.size(), after every listed one, and
        // stable_sort keeps the found order among such paths. With order [B, A] and found [A, C,
        // B], the ranks are A=1, C=2, B=0, giving [B, A, C].
        const auto rank = [&order](const QString &path) {
            const qsizetype at = order.indexOf(path);
            return at < 0 ? order.size() : at;
        };
        return rank(a.path) < rank(b.path);
    });
    QStringList kept;
    for (const KnownAccount &account : std::as_const(ordered))
        kept << account.path;
    // The stored order becomes exactly the paths found now. An account that vanishes loses its
    // place, and when it reappears it goes to the end.
    if (kept != order) {
        settings.setValue(OrderKey, kept);
        SaveSettingsFile(settings);
    }
    return ordered;
}
} // namespace

QString KnownAccountName(const QString &path)
{
    if (path == DefaultAccountPath())
        return QStringLiteral("principale");
    QString name = FileNameOf(path);
    return ShownText(StripExtension(name));
}

QList<KnownAccount> KnownAccounts()
{
    QList<KnownAccount> known;
    const QString defaultRead = DefaultAccountToRead();
    // The file actually read is tested, but the entry is listed under DefaultAccountPath, where
    // the account is saved and keyed.
    if (UsableFile(defaultRead))
        known.append({DefaultAccountPath(), KnownAccountName(DefaultAccountPath())});
    QList<KnownAccount> named;
    // Named as the new-account dialog names what it saves.
    for (const QString &name : NormalFilesMatching(Module().AppPath, QStringLiteral("*.") + AccountExtension)) {
        const QString path = Module().AppPath + name;
        if (UsableFile(path))
            named.append({path, KnownAccountName(path)});
    }
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(Module().AppPath);
    // Without a settings file, remembered accounts are left out and folder accounts keep the scan
    // order.
    if (!settings)
        return known + named;
    QStringList kept;
    for (const QString &path : Remembered(*settings)) {
        if (!UsableFile(path))
            continue;
        kept << path;
        // A remembered path that the folder scan now finds stays in the remembered list but is not
        // appended a second time.
        if (FromElsewhere(path))
            named.append({path, KnownAccountName(path)});
    }
    // The settings are written only when some remembered path was dropped.
    if (kept != Remembered(*settings)) {
        settings->setValue(RememberedKey, kept);
        SaveSettingsFile(*settings);
    }
    return known + InOrderFirstKnown(named, *settings);
}

bool RememberAccountFile(const QString &path)
{
    // A path the folder scan finds needs no entry, so success is reported without opening the
    // settings.
    if (!FromElsewhere(path))
        return true;
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(Module().AppPath);
    if (!settings)
        return false;
    QStringList remembered = Remembered(*settings);
    // A duplicate is not appended, so remembered paths keep the order of their first selection.
    if (remembered.contains(path))
        return true;
    remembered << path;
    settings->setValue(RememberedKey, remembered);
    return SaveSettingsFile(*settings);
}
