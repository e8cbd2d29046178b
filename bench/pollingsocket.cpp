/*
 * Implements PollingSocket over POSIX sockets. The constructor connects to the first resolved
 * address that accepts, then turns Nagle off and makes the socket non-blocking. send() queues
 * commands in m_outgoing and writes as much as the kernel takes. pump() polls, finishes pending
 * writes when the socket is writable, and does one read into the ReplyStream. Errors other than
 * would-block or interruption throw.
 */
#include "pollingsocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// A read takes at least this much room: a window of header sections comes in few reads.
constexpr std::size_t ReadRoom = 64 * 1024;

// Appends strerror(errno), so it must be called right after the failing call, before anything else
// sets errno.
[[noreturn]] void Fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

PollingSocket::PollingSocket(const char *host, const char *port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    if (const int failed = getaddrinfo(host, port, &hints, &addresses))
        throw std::runtime_error(std::string("no address for ") + host + ": " + gai_strerror(failed));
    // Tries each address until one connects. A socket that fails to connect is closed and reset to
    // -1 so the loop moves on.
    for (const addrinfo *address = addresses; address && m_socket < 0; address = address->ai_next) {
        m_socket = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (m_socket >= 0 && connect(m_socket, address->ai_addr, address->ai_addrlen) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }
    freeaddrinfo(addresses);
    if (m_socket < 0)
        Fail(std::string("could not connect to ") + host + " port " + port);
    // A batch of commands goes out when it is written, not when Nagle lets it.
    const int on = 1;
    // F_SETFL gets the current flags with O_NONBLOCK added, so the other flags are kept.
    if (setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0
        || fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK) != 0)
        Fail("could not set up the socket");
}

PollingSocket::~PollingSocket()
{
    ::close(m_socket);
}

void PollingSocket::send(std::string_view commands)
{
    m_outgoing.append(commands);
    writeWaiting();
}

void PollingSocket::writeWaiting()
{
    // Nothing is waiting, so there is no system call.
    if (m_written == m_outgoing.size())
        return;
    const ssize_t written =
        ::send(m_socket, m_outgoing.data() + m_written, m_outgoing.size() - m_written, MSG_NOSIGNAL);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        Fail("could not write to the server");
    // A would-block or interrupted write counts as zero bytes. A partial write moves the offset
    // forward, and the rest waits for POLLOUT in pump().
    m_written += std::size_t(std::max<ssize_t>(written, 0));
    // The buffer is cleared only once it is fully drained. Commands sent during a partial write
    // are appended after the unwritten bytes, keeping their order.
    if (m_written == m_outgoing.size()) {
        m_outgoing.clear();
        m_written = 0;
    }
}

bool PollingSocket::pump(int timeoutMs)
{
    // POLLOUT is asked for only while commands wait; otherwise a writable socket would make poll
    // return at once every time.
    pollfd watched{m_socket, short(POLLIN | (m_outgoing.empty() ? 0 : POLLOUT)), 0};
    const int ready = poll(&watched, 1, timeoutMs);
    if (ready < 0 && errno != EINTR)
        Fail("could not wait for the server");
    // A timeout throws, and the message counts whole seconds: 1500 ms reads "1 s".
    if (ready == 0)
        throw std::runtime_error("the server said nothing for " + std::to_string(timeoutMs / 1000) + " s");
    if (watched.revents & POLLOUT)
        writeWaiting();
    // Nothing to read: true, so the caller pumps again.
    if (!(watched.revents & (POLLIN | POLLHUP | POLLERR)))
        return true;
    const std::span<char> room = m_replies.space(ReadRoom);
    const ssize_t read = recv(m_socket, room.data(), room.size(), 0);
    if (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        Fail("could not read from the server");
    // A read of zero bytes means the server closed its side.
    if (read == 0)
        return false;
    // A would-block or interrupted read adds nothing.
    m_replies.added(std::size_t(std::max<ssize_t>(read, 0)));
    return true;
}
