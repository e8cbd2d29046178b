#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// What the user knows of one account's mailbox (host, port, login), by the
// messages' unique ids (UIDL, RFC 1939): the ids shown in the list by a
// check, and the ids the watch has announced; and the number of messages the
// mailbox held the last time, for when the ids cannot be had or trusted (no
// UIDL, or one id for identical messages). Kept beside the account files in a
// file of its own, readable by its owner only, replaced whole on saving,
// never read or written through a symbolic link.
class SeenMessages {
public:
    SeenMessages(const QString &folder, const QString &host, quint16 port, const QString &login);

    // What the file holds; nothing known when it is missing, unreadable or
    // another account's. False when it is there but cannot be read (a link,
    // a folder, past its size, no permission): nothing it holds is known.
    bool Load();
    // The file's name, for telling the user which one.
    QString fileName() const;
    bool Save() const;

    // Nothing was ever recorded for this account.
    bool IsNew() const { return m_recorded == false; }
    // Ids were recorded, not only a count.
    bool HasIds() const { return !m_shown.isEmpty() || !m_announced.isEmpty(); }
    bool WasShown(const QString &uid) const { return m_shown.contains(uid); }
    // Which of the messages with these ids, by number - 1, the user has not
    // been shown: none on an account's first check; where only a count was
    // recorded, those past it.
    QList<bool> NotShown(const QStringList &uids) const;
    // Shown or announced: the user has heard of it.
    bool IsKnown(const QString &uid) const { return m_shown.contains(uid) || m_announced.contains(uid); }

    // The mailbox holds these ids now; a check has shown them all. Ids of
    // messages gone are forgotten.
    void RecordShown(const QStringList &uids);
    // The mailbox holds these ids now; the watch has announced those not known before.
    void RecordAnnounced(const QStringList &uids);

    // -1 until something has been recorded.
    qsizetype MessageCount() const { return m_messageCount; }
    // Without ids: the ids known stay known, for when they can be trusted again.
    void RecordMessageCount(qsizetype count);

private:
    QString m_identity;
    QString m_path;
    QSet<QString> m_shown;
    QSet<QString> m_announced;
    qsizetype m_messageCount = -1;
    bool m_recorded = false;
};
