#pragma once

#include "session/pop3dialogue.h"

#include <QObject>
#include <QString>

#include <functional>

class FMain;

// The detail of an error box that quotes the server's line.
QString ServerReplyDetail(const QString &line);

// How a wait for the server ended.
enum class WaitOutcome {
    Done,           // the awaited condition holds
    TimedOut,       // nothing came within the TimeOut interval
    ConnectionLost, // the connection closed, failed to open, or was never open
    Quitting,       // the user sent QUIT: every running sequence stops quietly
    Broken,         // the server sent a line no command asked for, or a reply past its budget
};

// Turns the socket's notifications into module state, hands every line to
// the dialogue that matches it to its command, sends commands and waits for
// their replies. Errors travel out as errorRaised; the window shows them.
class SessionEngine : public QObject {
    Q_OBJECT
public:
    explicit SessionEngine(FMain &window);

    void MailSocket_Connected();
    void MailSocket_DataArrived(int byteCount);
    void MailSocket_Closed();
    void MailSocket_ConnectFailed();
    void MailSocket_Encrypted();

    void ResetSession();
    // Arms TimeOut, empties LastReply and sends the command; the handle
    // completes with the command's own reply.
    CommandHandle SendCommand(const QString &commandLine, const ReplyShape &shape = ReplyShape::OneLine());
    // Writes a command without arming TimeOut.
    CommandHandle WriteCommand(const QString &commandLine, const ReplyShape &shape = ReplyShape::OneLine());
    // Waits for the command's reply, then disarms TimeOut.
    WaitOutcome WaitReply(const CommandHandle &command);
    // QUIT: running sequences stop at their waits; the replies still due
    // and QUIT's own are read, and nothing after them.
    void SendQuit();
    bool QuitSent() const { return m_quit != nullptr; }
    // Waits, at most the TimeOut interval, for the reply to QUIT (or the
    // close), then ends the session.
    void AwaitQuit();

    // RFC 1939 applies a DELE only when the session ends with a positive
    // reply to QUIT; until then an acknowledged DELE is pending.
    void NoteDeletionAcknowledged() { ++m_deletionsPending; }
    bool DeletionsPending() const { return m_deletionsPending > 0; }
    qsizetype InFlight() const { return m_dialogue.InFlight(); }

    // Processes events, blocking until one arrives, until the condition holds or the wait has to give up.
    WaitOutcome WaitUntil(const std::function<bool()> &condition);

    // Shows the box that belongs to a failed wait, then resets. After the
    // user's own QUIT there is no box, and while QUIT's reply is still due
    // the session is left to end with it (or with the server's close).
    void EndAfterFailedWait(WaitOutcome outcome);

    // A refused step: the error box, then the reset.
    void Fail(const QString &message, const QString &detail = QString());
    // The user turned the connection down: the error box and the reset, and
    // every running sequence stops quietly at its wait, as after QUIT.
    void Abandon(const QString &message);

    // The window puts a question to the user: true on Yes.
    using QuestionAsker = std::function<bool(const QString &text, const QString &title)>;
    void SetQuestionAsker(QuestionAsker ask) { m_ask = std::move(ask); }
    // The time the user takes to answer is not the server's silence. No without an asker.
    bool Ask(const QString &text, const QString &title);
    void ReportError(const QString &message) { Tell(message, QString()); }
    // Raises errorRaised; from inside a socket notification, once it is over.
    void Tell(const QString &message, const QString &detail);
    // False, after telling the user, when no connection is open to send on.
    bool RequireConnection();

    void ArmTimeOut();
    void DisarmTimeOut();

    // A new connection attempt is under way: forgets an earlier QUIT. The
    // handle completes with the server's greeting.
    CommandHandle BeginConnection();
    // The user ended the session: running sequences stop at their waits.
    void NoteQuitSent() { m_endedByUser = true; }
    // QUIT went out on a connection that the server has not closed yet.
    bool QuitPending() const { return m_endedByUser && m_link != Link::Down; }
    bool EndedByUser() const { return m_endedByUser; }

    // True while a check, a fetch or a deletion waits for the server, and
    // while a BusyScope lives.
    bool Busy() const { return m_waits > 0; }

    // Keeps Busy() true between waits too, while a reply is still on its way:
    // a command sent meanwhile would take that reply for its own.
    class BusyScope {
    public:
        explicit BusyScope(SessionEngine &engine)
            : m_engine(engine)
        {
            ++m_engine.m_waits;
        }
        ~BusyScope() { --m_engine.m_waits; }
        BusyScope(const BusyScope &) = delete;
        BusyScope &operator=(const BusyScope &) = delete;

    private:
        SessionEngine &m_engine;
    };
signals:
    // detail, when there is one, is what the server said.
    void errorRaised(const QString &message, const QString &detail);
    // The session ended without the positive reply to QUIT: no acknowledged DELE took effect.
    void deletionsLost();

private:
    FMain &m_window;
    int m_waits = 0;
    enum class Link { Down, Opening, Open };
    Link m_link = Link::Down;
    bool m_timedOut = false;
    // The user ended the session (QUIT, or a refused certificate): running sequences stop quietly.
    bool m_endedByUser = false;
    // The latest connection was dropped for a line longer than the socket takes.
    bool m_lineTooLong = false;
    Pop3Dialogue m_dialogue;
    CommandHandle m_quit;
    int m_deletionsPending = 0;
    QuestionAsker m_ask;
    void DialogueBroken();

    // Counts the socket notifications being handled.
    struct NotificationScope {
        explicit NotificationScope(int &depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~NotificationScope() { --m_depth; }
        int &m_depth;
    };
    int m_notifying = 0;
    void ReportDeletionsLost();

    // When each timer was last started from here, in ms of the coarse clock; see RestartTimer.
    qint64 m_timeOutStartedAt = 0;
    qint64 m_flashStartedAt = 0;
};
