#pragma once

#include <QObject>
#include <QStringList>

class FMain;
class MessageFetch;
class SessionEngine;
struct AccountBoxes;

// The click on "&Controlla": connect, log in, list, and one row per message.
class MailboxCheck : public QObject {
    Q_OBJECT
public:
    MailboxCheck(FMain &window, SessionEngine &engine, MessageFetch &fetch);

    void Look_Click();

private:
    bool Connect(const AccountBoxes &account);
    bool LogIn(const AccountBoxes &account);
    // AUTH with the active account's OAuth2 token.
    bool LogInWithToken(const QStringList &mechanisms, const AccountBoxes &account);
    bool List();
    // The messages' unique ids by position; empty when the server refuses UIDL.
    // False when the check has to end.
    bool ListIds(QStringList &uids);
    // window: how many TOP commands may be in flight at once; unseen: by
    // position, the rows to show in bold. False when the check ended early.
    bool AddRows(int window, const QList<bool> &unseen);
    // A row for the message of this LIST line, with the latest header fields.
    void AddRow(const QString &listLine, bool unseen);

    FMain &m_window;
    SessionEngine &m_engine;
    MessageFetch &m_fetch;
};
