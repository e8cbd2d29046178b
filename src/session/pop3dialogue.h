#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>

// How a command's reply is framed and how much of it the program will take.
struct ReplyShape {
    enum class Overflow {
        EndSession, // a reply over its budget is a broken server
        Truncate,   // keep the whole lines that fit, mark the cut, drop the rest
    };

    bool multiLine = false;
    // RFC 1939 ends a multi-line reply with a line that is exactly "."; a
    // LIST is also ended by any line that begins with a dot.
    bool endsOnAnyDot = false;
    // Kept in Pop3Command::text, from the status line to the closing line.
    bool keepText = false;
    // Characters and lines a multi-line reply may hold, status line included.
    qsizetype maxChars = 0;
    qsizetype maxLines = 0;
    Overflow overflow = Overflow::EndSession;

    static ReplyShape OneLine() { return {}; }
    static ReplyShape MultiLine(qsizetype maxChars, qsizetype maxLines = 0, Overflow overflow = Overflow::EndSession)
    {
        ReplyShape shape;
        shape.multiLine = true;
        shape.keepText = true;
        shape.maxChars = maxChars;
        shape.maxLines = maxLines;
        shape.overflow = overflow;
        return shape;
    }
};

// One command and, once it has come, its reply.
struct Pop3Command {
    QString line; // as written, CR LF included; empty for the greeting
    ReplyShape shape;
    // Each line of a positive multi-line reply between its status and its
    // closing line, as delivered, while it arrives.
    std::function<void(const QString &line)> onDataLine;
    // Runs inside the notification of the reply's last line, before any
    // later line is read (STLS must switch to TLS right there).
    std::function<void(const Pop3Command &command)> onComplete;

    QString status; // the status line, line end included
    QString text;   // the whole reply, status line included, when the shape keeps it
    bool complete = false;
    bool truncated = false;

    bool positive() const { return status.startsWith(u'+'); }
    // Whether the status line is in; the characters received so far, kept or not.
    bool started() const { return lines > 0; }
    qsizetype received() const { return chars + dropped; }

private:
    friend class Pop3Dialogue;
    qsizetype lines = 0;
    qsizetype chars = 0;
    qsizetype dropped = 0; // characters received past the budget of a truncated reply
};

using CommandHandle = std::shared_ptr<Pop3Command>;

// The POP3 dialogue without a widget or a socket: commands go out in order
// and every line the server sends is matched to the oldest command whose
// reply is not complete (RFC 1939 answers commands in order; RFC 2449
// pipelining keeps that order). A one-line reply is exactly one line; a
// multi-line reply runs from a positive status line to its own closing line,
// and a negative status line is the whole of it. A line that no command
// asked for, a status line that opens with neither "+" nor "-", or a reply
// past its budget, breaks the dialogue: nothing more is taken or sent, and
// the owner ends the session.
class Pop3Dialogue {
public:
    enum class Fault { None, UnexpectedLine, ReplyTooLong };

    using Writer = std::function<void(const QString &line)>;
    explicit Pop3Dialogue(Writer write);

    // A connection has opened: its greeting is the first reply due.
    CommandHandle Begin();
    // Forgets every command: the connection is gone. Lines that still
    // arrive are ignored until the next Begin.
    void End();
    // From now on whatever arrives is ignored (the user sent QUIT).
    void StopListening() { m_listening = false; }

    // Writes the command line and queues its reply; nothing is written once
    // the dialogue is broken or ended (the handle then never completes).
    CommandHandle Send(const QString &line, const ReplyShape &shape = ReplyShape::OneLine());

    // Every line from the server, line end included; as Latin-1 bytes
    // straight from the socket's buffer, or as text.
    void Take(QLatin1StringView line);
    void Take(const QString &line);

    // Commands written whose reply is not complete.
    qsizetype InFlight() const { return qsizetype(m_pending.size()); }
    // The reply being received (the oldest not complete), or none.
    const Pop3Command *Receiving() const { return m_pending.empty() ? nullptr : m_pending.front().get(); }
    // Replies completed since Begin.
    quint64 Completed() const { return m_completed; }
    Fault fault() const { return m_fault; }
    bool broken() const { return m_fault != Fault::None; }
    // The line that broke the dialogue, as delivered.
    const QString &faultLine() const { return m_faultLine; }

private:
    template <typename Line> void take(const Line &line);
    template <typename Line> void takeDataLine(Pop3Command &command, const Line &line);
    void complete();
    void breakOff(Fault fault, const QString &line);

    Writer m_write;
    std::deque<CommandHandle> m_pending;
    quint64 m_completed = 0;
    bool m_listening = false;
    Fault m_fault = Fault::None;
    QString m_faultLine;
};
