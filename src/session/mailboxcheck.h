#pragma once

#include <QObject>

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
    bool List();
    // window: how many TOP commands may be in flight at once.
    void AddRows(int window);
    // A row for the message of this LIST line, with the latest header fields.
    void AddRow(const QString &listLine);

    FMain &m_window;
    SessionEngine &m_engine;
    MessageFetch &m_fetch;
};
