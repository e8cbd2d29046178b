#pragma once

#include "session/mailsocket.h"

#include <functional>

// A socket's line reader made of a function, for tests that read the lines
// themselves; it reads the socket's lines for as long as it lives.
class LineReaderFunction : public MailSocket::LineReader {
public:
    LineReaderFunction(MailSocket &socket, std::function<void(int byteCount)> read)
        : m_socket(socket)
        , m_read(std::move(read))
    {
        m_socket.setLineReader(this);
    }
    ~LineReaderFunction()
    {
        if (m_socket.lineReader() == this)
            m_socket.setLineReader(nullptr);
    }
    LineReaderFunction(const LineReaderFunction &) = delete;
    LineReaderFunction &operator=(const LineReaderFunction &) = delete;

    void DataArrived(int byteCount) override { m_read(byteCount); }

private:
    MailSocket &m_socket;
    std::function<void(int)> m_read;
};
