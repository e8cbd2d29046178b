#pragma once

#include "session/pop3connection.h"

#include <QList>
#include <QObject>
#include <QString>

class FMain;
struct AccountBoxes;
struct SessionMessage;

// The main window's POP3 session: the one connection its commands share, the
// questions only the user can answer, and what every operation has in
// common (the lights, the padlock, the error boxes, the idle state the window
// returns to when the session ends). One operation runs at a time: a click
// that would start another meanwhile is ignored, as the user expects.
class WindowSession : public QObject {
    Q_OBJECT
public:
    enum class Operation { None, Checking, Previewing, Retrieving, Deleting };

    explicit WindowSession(FMain &window);

    Pop3Connection &connection() { return *m_connection; }

    // Opens a session for the account in the boxes (the window's Look).
    void Open(const AccountBoxes &account, const AccountSettings &settings);
    // Esci: QUIT on an open session; the window is idle again at its end.
    void Quit();
    // Ends the session at once, without QUIT, and puts the window back to idle.
    void End();

    bool IsOpen() const { return m_connection->isOpen() && !m_connection->quitting(); }
    // QUIT went out and the session has not ended yet.
    bool QuitPending() const { return m_connection->quitting(); }
    // An operation runs, or a box of one is still to be shown.
    bool Busy() const { return m_operation != Operation::None || !m_boxes.isEmpty(); }
    Operation operation() const { return m_operation; }
    void Begin(Operation operation);
    void Finish() { m_operation = Operation::None; }

    // False, after telling the user, when no session is open to send on.
    bool RequireConnection();
    // An error box, shown once the notification being handled is over.
    void Tell(const QString &text, const QString &detail = QString());
    // The box for a command the server refused with this status line; the session goes on.
    void TellRefusal(const QString &statusLine);

signals:
    // The session failed: what the running operation handed out may need taking back.
    void failed(const Pop3Failure &failure);
    // Acknowledged deletions will not take effect.
    void deletionsLost();
    // Every box the session had to show has been answered.
    void boxesShown();
    // An error box is about to be shown with this text.
    void told(const QString &text);

private:
    void StepReached(Pop3Connection::Step step);
    void Failed(const Pop3Failure &failure);
    void Closed();
    void ResetWindow();
    void ShowBoxes();

    FMain &m_window;
    Pop3Connection *m_connection;
    Operation m_operation = Operation::None;
    QString m_host;
    QString m_port;
    Security m_security = Security::Automatic;
    // After the user's own QUIT a failure has nothing to tell.
    bool m_quitByUser = false;
    struct Box {
        QString text;
        QString detail;
    };
    QList<Box> m_boxes;
};
