#pragma once

#include <QObject>
#include <QString>

#include <functional>

class FMain;

// How a wait for the server ended.
enum class WaitOutcome {
    Done,           // the awaited condition holds
    TimedOut,       // nothing came within the TimeOut interval
    ConnectionLost, // the connection closed, failed to open, or was never open
    Quitting,       // the user sent QUIT: every running sequence stops quietly
};

// Turns the socket's notifications into module state, frames commands and
// waits for replies. Errors travel out as errorRaised; the window shows them.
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
    void SendCommand(const QString &commandLine);
    // Writes a command line without arming TimeOut.
    void WriteCommand(const QString &commandLine);
    WaitOutcome WaitReply();

    // Processes events, blocking until one arrives, until the condition holds or the wait has to give up.
    WaitOutcome WaitUntil(const std::function<bool()> &condition);

    // Shows the box that belongs to a failed wait (none after the user's own QUIT), then resets.
    void EndAfterFailedWait(WaitOutcome outcome);

    // A refused step: the error box, then the reset.
    void Fail(const QString &message);
    // The user turned the connection down: the error box and the reset, and
    // every running sequence stops quietly at its wait, as after QUIT.
    void Abandon(const QString &message);

    // The window puts a question to the user: true on Yes.
    using QuestionAsker = std::function<bool(const QString &text, const QString &title)>;
    void SetQuestionAsker(QuestionAsker ask) { m_ask = std::move(ask); }
    // The time the user takes to answer is not the server's silence. No without an asker.
    bool Ask(const QString &text, const QString &title);
    void ReportError(const QString &message) { emit errorRaised(message); }
    // False, after telling the user, when no connection is open to send on.
    bool RequireConnection();

    void ArmTimeOut();
    void DisarmTimeOut();

    // A new connection attempt is under way: forgets an earlier QUIT.
    void BeginConnection();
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
    // The status line of the latest LIST reply.
    const QString &ListStatus() const { return m_listStatus; }

signals:
    void errorRaised(const QString &message);
    // Every line the server sends, before the receive mode sorts it.
    void lineReceived(const QString &line);

private:
    FMain &m_window;
    int m_waits = 0;
    enum class Link { Down, Opening, Open };
    Link m_link = Link::Down;
    bool m_timedOut = false;
    // The user ended the session (QUIT, or a refused certificate): running sequences stop quietly.
    bool m_endedByUser = false;
    QString m_listStatus;
    QuestionAsker m_ask;
    // When each timer was last started from here, in ms of the coarse clock; see RestartTimer.
    qint64 m_timeOutStartedAt = 0;
    qint64 m_flashStartedAt = 0;
};
