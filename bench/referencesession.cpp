/*
 * Runs one POP3 mailbox check through a queue of expected replies. queue() adds a command line to
 * m_batch and the command's kind to m_pending, and writeBatch() sends the whole batch in one
 * write. waitUntil() pumps the socket and hands each complete reply to take() in the order the
 * commands were queued. It then queues more TOPs if needed and sends them, until its condition
 * holds. Replies are matched to commands only by their place in m_pending, so every line written
 * must be queued there in the same order. check() fills m_rows; quit() comes after it.
 */
#include "referencesession.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// Passed to each pump(). A pump() that returns false makes waitUntil() throw and ends quit()'s
// wait.
constexpr int SilenceLimitMs = 30000;

// A multi-line body's lines, each without its CR LF.
template <typename Take> void ForEachLine(std::string_view body, Take take)
{
    while (!body.empty()) {
        const std::size_t end = body.find("\r\n");
        take(body.substr(0, end));
        // A last line without CR LF is still taken whole and ends the loop: "a\r\nb" gives "a",
        // then "b".
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 2);
    }
}

// "NUMBER REST" of a LIST or UIDL line; false when it does not start with a number.
bool SplitNumbered(std::string_view line, std::size_t &number, std::string_view &rest)
{
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    // A number must be followed by a space: "3 1204" gives 3 and "1204", while "3", "3\t1" and an
    // empty line give false.
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ')
        return false;
    rest = line.substr(std::size_t(end - line.data()) + 1);
    return true;
}

} // namespace

ReferenceSession::ReferenceSession(const char *host, const char *port)
    : m_socket(host, port)
{
    // The greeting is the first reply due, so it is pending before anything is sent, and check()'s
    // first exchange() only waits for it.
    m_pending.push_back(Command::Greeting);
}

const std::vector<MessageRow> &ReferenceSession::check(const std::string &user, const std::string &password,
                                                       std::size_t rememberedCount)
{
    exchange();
    queue(Command::Capa, "CAPA");
    exchange();
    // A refused USER must not be followed by the password: together only
    // where the server says it takes USER.
    queue(Command::User, "USER " + user);
    if (!(m_pipelining && m_offersUser))
        exchange();
    queue(Command::Pass, "PASS " + password);
    exchange();
    queue(Command::List, "LIST");
    // Without PIPELINING, LIST's reply is read before UIDL is sent.
    if (!m_pipelining)
        exchange();
    queue(Command::Uidl, "UIDL");
    // With PIPELINING, the remembered TOPs share LIST and UIDL's write; those past the listed
    // count are let through by take().
    if (m_pipelining)
        queueTopsUpTo(rememberedCount);
    writeBatch();
    // Ends once every listed message's TOP is answered. Surplus TOP replies may still be pending
    // for quit() to read, and an empty mailbox ends at LIST.
    waitUntil([this] { return allRowsIn(); });
    return m_rows;
}

void ReferenceSession::quit()
{
    queue(Command::Quit, "QUIT");
    writeBatch();
    // Stops when QUIT's own reply empties m_pending, or when pump() returns false; unlike
    // waitUntil(), nothing is thrown.
    while (!m_pending.empty() && m_socket.pump(SilenceLimitMs))
        takeReplies();
}

void ReferenceSession::queue(Command command, std::string_view line)
{
    m_batch.append(line);
    m_batch.append("\r\n");
    m_pending.push_back(command);
}

void ReferenceSession::queueTopsUpTo(std::size_t last)
{
    char digits[24];
    // Numbers go on from m_topsSent. After TOP 1 to 5, a last of 8 queues TOP 6, 7 and 8, and a
    // last of 5 or less queues nothing.
    while (m_topsSent < last) {
        const auto end = std::to_chars(digits, digits + sizeof digits, ++m_topsSent).ptr;
        m_batch.append("TOP ");
        m_batch.append(digits, end);
        m_batch.append(" 0\r\n");
        m_pending.push_back(Command::Top);
    }
}

void ReferenceSession::writeBatch()
{
    // A waiting round with nothing new to ask sends no write.
    if (!m_batch.empty())
        m_socket.send(m_batch);
    m_batch.clear();
}

// Writes what is queued and waits for every reply due.
void ReferenceSession::exchange()
{
    writeBatch();
    waitUntil([this] { return m_pending.empty(); });
}

template <typename Done> void ReferenceSession::waitUntil(Done done)
{
    while (!done()) {
        // A false pump() ends the whole check with std::runtime_error.
        if (!m_socket.pump(SilenceLimitMs))
            throw std::runtime_error("the server closed the connection");
        takeReplies();
        askRemainingTops();
        writeBatch();
    }
}

void ReferenceSession::takeReplies()
{
    while (!m_pending.empty()) {
        const Command due = m_pending.front();
        const bool multiLine =
            due == Command::Capa || due == Command::List || due == Command::Uidl || due == Command::Top;
        // next() gives nothing until the reply is complete. The loop then stops, and the command
        // stays at the front for the next round.
        const std::optional<Reply> reply = m_socket.replies().next(multiLine);
        if (!reply)
            return;
        // Popped before take(), so a reply take() throws on is already consumed.
        m_pending.pop_front();
        take(due, *reply);
    }
}

void ReferenceSession::take(Command command, const Reply &reply)
{
    // CAPA and UIDL are optional for a server; a TOP past the last message is refused by design.
    const bool mayRefuse = command == Command::Capa || command == Command::Uidl || command == Command::Quit
        || (command == Command::Top && m_topsAnswered >= m_rows.size());
    if (!reply.positive && !mayRefuse)
        throw std::runtime_error("refused: " + std::string(reply.status));
    switch (command) {
    case Command::Capa:
        ForEachLine(reply.body, [this](std::string_view line) {
            // Lines are compared whole, and |= lets any line of the reply set the flag.
            m_pipelining |= line == "PIPELINING";
            m_offersUser |= line == "USER";
        });
        break;
    case Command::List:
        ForEachLine(reply.body, [this](std::string_view line) {
            std::size_t number = 0;
            std::string_view size;
            if (SplitNumbered(line, number, size)) {
                m_rows.emplace_back();
                // Rows follow LIST's line order and the line's number is not used. A size that
                // does not parse stays 0.
                std::from_chars(size.data(), size.data() + size.size(), m_rows.back().size);
            }
        });
        m_listed = true;
        break;
    case Command::Uidl:
        ForEachLine(reply.body, [this](std::string_view line) {
            std::size_t number = 0;
            std::string_view uid;
            // UIDL is matched by message number to row number - 1. Numbers outside the listed rows
            // are dropped, and LIST's reply is always taken first because replies come in order.
            if (SplitNumbered(line, number, uid) && number >= 1 && number <= m_rows.size())
                m_rows[number - 1].uid.assign(uid);
        });
        break;
    case Command::Top:
        // TOPs are sent as 1, 2, 3… and answered in that order, so the nth reply fills row n-1.
        // Replies past the rows are counted but dropped.
        if (m_topsAnswered < m_rows.size())
            m_rows[m_topsAnswered].shown = ScanShownFields(reply.body);
        ++m_topsAnswered;
        break;
    case Command::Greeting:
    case Command::User:
    case Command::Pass:
    case Command::Quit:
        break;
    }
}

// The TOPs the remembered count did not cover: all at once with PIPELINING,
// else the next one once the one before is answered.
void ReferenceSession::askRemainingTops()
{
    // Before LIST's reply the message count is unknown, so no TOP is asked.
    if (!m_listed)
        return;
    if (m_pipelining)
        queueTopsUpTo(m_rows.size());
    else if (m_topsSent == m_topsAnswered && m_pending.empty())
        queueTopsUpTo(std::min(m_topsSent + 1, m_rows.size()));
}

bool ReferenceSession::allRowsIn() const
{
    return m_listed && m_topsAnswered >= m_rows.size();
}
