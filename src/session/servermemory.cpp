/*
 * Keeps a per-account record of what a server was seen to accept, in the settings file that
 * OpenSettingsFile opens from the given folder. Each account has one entry, keyed by a SHA-256
 * digest of its login, host and port. The entry holds space-separated tokens. Recall turns them
 * back into flags. Remember and Forget call Recall first and save only when the stored entry would
 * change. An empty folder disables all three.
 */
#include "session/servermemory.h"

#include "app/settingsfile.h"

#include <QCryptographicHash>
#include <QSettings>

namespace {
const QString Group = QStringLiteral("ServerPipelining/");
const QString Utf8 = QStringLiteral("UTF8");
const QString Stls = QStringLiteral("STLS");

QString Key(const QString &login, const QString &host, const QString &port)
{
    // Host is trimmed and lowercased and port trimmed, so " Pop.Host" and "pop.host" give one key;
    // login is used exactly.
    const QByteArray identity = (login + u'\n' + host.trimmed().toLower() + u'\n' + port.trimmed()).toUtf8();
    // Keeps the first 32 hex digits of the digest.
    return Group + QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(32));
}
} // namespace

ServerMemory::ServerMemory(const QString &folder)
    : m_folder(folder)
{
}

std::optional<RememberedServer> ServerMemory::Recall(const QString &login, const QString &host,
                                                     const QString &port) const
{
    if (m_folder.isEmpty())
        return std::nullopt;
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(m_folder);
    const QString key = Key(login, host, port);
    if (!settings || !settings->contains(key))
        return std::nullopt;
    // Tokens other than UTF8 and STLS are ignored; an entry that is present but empty still
    // recalls both flags as false.
    const QStringList listed = settings->value(key).toString().split(u' ', Qt::SkipEmptyParts);
    return RememberedServer{listed.contains(Utf8), listed.contains(Stls)};
}

void ServerMemory::Remember(const QString &login, const QString &host, const QString &port,
                            const RememberedServer &server)
{
    if (m_folder.isEmpty() || Recall(login, host, port) == server)
        return;
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(m_folder);
    if (!settings)
        return;
    // The PIPELINING token is written but never read back: Recall only checks whether the key
    // exists.
    QStringList listed{QStringLiteral("PIPELINING")};
    if (server.utf8)
        listed << Utf8;
    if (server.stls)
        listed << Stls;
    settings->setValue(Key(login, host, port), listed.join(u' '));
    SaveSettingsFile(*settings);
}

void ServerMemory::Forget(const QString &login, const QString &host, const QString &port)
{
    // Without a stored entry, nothing is opened or saved.
    if (m_folder.isEmpty() || !Recall(login, host, port))
        return;
    const std::unique_ptr<QSettings> settings = OpenSettingsFile(m_folder);
    if (!settings)
        return;
    settings->remove(Key(login, host, port));
    SaveSettingsFile(*settings);
}
