#pragma once

#include "headerscan.h"
#include "pollingsocket.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct MessageRow {
    std::uint64_t size = 0;
    std::string uid;
    ShownFields shown;
};

// The mailbox check of a strong POP3 client that pipelines nothing past a
// command that changes the session's state: the greeting; CAPA; USER and
// PASS in one write; then, once PASS is accepted, LIST, UIDL and TOP n 0 for
// every message in one write. The count is what the client remembers from
// its last check: the TOPs go out before LIST has told it, which is safe, as
// replies come in order (LIST's, and with it the count, is read before any
// TOP's), a TOP past the last message only draws "-ERR" (TOP changes
// nothing), read and dropped, and messages past the remembered count are
// asked for in one more write as soon as LIST's reply is read. The replies
// are cut out of large reads and only the shown fields copied. Without
// PIPELINING, one command at a time. Failures throw std::runtime_error.
class ReferenceSession {
public:
    // Connects; the greeting is read by check().
    ReferenceSession(const char *host, const char *port);

    // Greeting to the last TOP reply: a row per listed message, in order.
    const std::vector<MessageRow> &check(const std::string &user, const std::string &password,
                                         std::size_t rememberedCount);

    // QUIT, after the replies still due, up to its own reply or the server closing.
    void quit();

private:
    enum class Command { Greeting, Capa, User, Pass, List, Uidl, Top, Quit };

    void queue(Command command, std::string_view line);
    void queueTopsUpTo(std::size_t last);
    void writeBatch();
    void exchange();
    template <typename Done> void waitUntil(Done done);
    void takeReplies();
    void take(Command command, const Reply &reply);
    void askRemainingTops();
    bool allRowsIn() const;

    PollingSocket m_socket;
    bool m_pipelining = false;
    bool m_offersUser = false;
    std::deque<Command> m_pending;
    // Commands queued for the next write.
    std::string m_batch;
    bool m_listed = false;
    std::vector<MessageRow> m_rows;
    std::size_t m_topsSent = 0;
    std::size_t m_topsAnswered = 0;
};
