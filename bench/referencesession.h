#pragma once

#include "headerscan.h"
#include "pollingsocket.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// How the commands before the window of TOPs go out.
enum class Flight {
    // Each of CAPA, USER, PASS, LIST and UIDL waits for the one before it.
    Pipelined,
    // CAPA's reply says whether commands may be pipelined; then USER, PASS,
    // LIST, UIDL and the first window of TOPs go out in one write. The TOP
    // numbers are written before LIST has told the count, and that is safe:
    // replies come in order, so LIST's (and with it the count) is read before
    // any TOP reply, which makes a STAT in the flight needless; a TOP past the
    // last message only draws "-ERR" (TOP changes nothing), read and dropped,
    // and a server that closes over such refusals does so after the last row.
    // A refused login draws "-ERR" to all that follows and ends the check at PASS.
    OneFlight,
};

struct MessageRow {
    std::uint64_t size = 0;
    std::string uid;
    ShownFields shown;
};

// The mailbox check of a strong POP3 client: when the server offers
// PIPELINING, window TOP n 0 commands in flight, each refill of the window
// one write, the replies cut out of large reads and only the shown fields
// copied. Without PIPELINING one command at a time. Failures throw
// std::runtime_error.
class ReferenceSession {
public:
    // Connects; the greeting is read by check().
    ReferenceSession(const char *host, const char *port, Flight flight, std::size_t window);

    // Greeting to the last TOP reply: a row per listed message, in order.
    const std::vector<MessageRow> &check(const std::string &user, const std::string &password);

    // QUIT, after the replies still due, up to its own reply or the server closing.
    void quit();

private:
    enum class Command { Greeting, Capa, User, Pass, List, Uidl, Top, Quit };

    void queue(Command command, std::string_view line);
    void queueTop(std::size_t number);
    void writeBatch();
    void exchange();
    template <typename Done> void waitUntil(Done done);
    void takeReplies();
    void take(Command command, const Reply &reply);
    void refillWindow();
    bool allRowsIn() const;

    PollingSocket m_socket;
    Flight m_flight;
    std::size_t m_window;
    bool m_pipelining = false;
    std::deque<Command> m_pending;
    // Commands queued for the next write.
    std::string m_batch;
    bool m_listed = false;
    std::vector<MessageRow> m_rows;
    bool m_topsStarted = false;
    std::size_t m_topsSent = 0;
    std::size_t m_topsAnswered = 0;
};
