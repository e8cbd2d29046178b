#pragma once

#include "replystream.h"

#include <string>
#include <string_view>

// A TCP connection to a POP3 server that never blocks on either side:
// commands wait in a buffer written as far as the socket takes it, and every
// wait also reads, so a server that stops reading until its replies are read
// never stalls the client (RFC 2449, 6.6). Failures throw std::runtime_error.
class PollingSocket {
public:
    PollingSocket(const char *host, const char *port);
    ~PollingSocket();
    PollingSocket(const PollingSocket &) = delete;
    PollingSocket &operator=(const PollingSocket &) = delete;

    // One write of the commands now, the rest of them on later waits.
    void send(std::string_view commands);

    // Waits at most timeoutMs for the socket, writes what waits and reads
    // what has come into replies(). False once the server has closed.
    bool pump(int timeoutMs);

    ReplyStream &replies() { return m_replies; }

private:
    void writeWaiting();

    int m_socket = -1;
    std::string m_outgoing;
    std::size_t m_written = 0;
    ReplyStream m_replies;
};
