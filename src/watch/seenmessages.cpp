#include "watch/seenmessages.h"

#include "accounts/privatefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A file of ids for a mailbox of a hundred thousand messages is still far below this.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
const QByteArray LineEnd = "\r\n";
// Each id line starts with what the user knows of it.
const QByteArray ShownTag = "V ";
const QByteArray AnnouncedTag = "A ";

} // namespace

SeenMessages::SeenMessages(const QString &folder, const QString &host, quint16 port, const QString &login)
    : m_identity(QStringLiteral("%1:%2 %3").arg(host.trimmed().toLower()).arg(port).arg(login))
{
    // One file per account; its name says nothing of the account.
    const QByteArray digest = QCryptographicHash::hash(m_identity.toUtf8(), QCryptographicHash::Sha256).toHex();
    m_path = QDir(folder).filePath(QStringLiteral("visti-%1.txt").arg(QString::fromLatin1(digest.left(16))));
}

QString SeenMessages::fileName() const
{
    return QFileInfo(m_path).fileName();
}

bool SeenMessages::Load()
{
    m_shown.clear();
    m_announced.clear();
    m_messageCount = -1;
    m_recorded = false;
    QFile file(m_path);
    if (!OpenPrivateFile(file)) {
        const QFileInfo info(m_path);
        return !info.exists() && !info.isSymLink();
    }
    if (file.size() > MaxFileBytes)
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // As written, blanks and all: a login may end with a blank.
    QByteArray identity = lines.at(0);
    if (identity.endsWith('\r'))
        identity.chop(1);
    if (lines.size() < 2 || QString::fromUtf8(identity) != m_identity)
        return true;
    m_recorded = true;
    bool counted = false;
    const qsizetype count = lines.at(1).trimmed().toLongLong(&counted);
    m_messageCount = counted ? count : -1;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const QString uid = QString::fromLatin1(line.mid(ShownTag.size()));
        if (line.startsWith(ShownTag))
            m_shown.insert(uid);
        else if (line.startsWith(AnnouncedTag))
            m_announced.insert(uid);
    }
    // A file that kept ids without a count: the ids, all different, tell it.
    if (m_messageCount < 0)
        m_messageCount = m_shown.size() + m_announced.size();
    return true;
}

bool SeenMessages::Save() const
{
    QByteArray content = m_identity.toUtf8() + LineEnd + QByteArray::number(m_messageCount) + LineEnd;
    for (const QString &uid : m_shown)
        content += ShownTag + uid.toLatin1() + LineEnd;
    for (const QString &uid : m_announced)
        content += AnnouncedTag + uid.toLatin1() + LineEnd;
    return ReplacePrivateFile(m_path, content);
}

QList<bool> SeenMessages::NotShown(const QStringList &uids) const
{
    QList<bool> notShown(uids.size(), false);
    if (IsNew())
        return notShown;
    for (qsizetype position = 0; position < uids.size(); ++position)
        notShown[position] = HasIds() ? !WasShown(uids.at(position)) : position >= m_messageCount;
    return notShown;
}

void SeenMessages::RecordShown(const QStringList &uids)
{
    // Every message there now has been shown: none is merely announced any more.
    m_shown = QSet<QString>(uids.cbegin(), uids.cend());
    m_announced.clear();
    m_messageCount = uids.size();
    m_recorded = true;
}

void SeenMessages::RecordAnnounced(const QStringList &uids)
{
    const QSet<QString> present(uids.cbegin(), uids.cend());
    m_shown.intersect(present);
    m_announced = present - m_shown;
    m_messageCount = uids.size();
    m_recorded = true;
}

void SeenMessages::RecordMessageCount(qsizetype count)
{
    m_messageCount = count;
    m_recorded = true;
}
