#include "delayedstream.h"

#include <QTcpSocket>

namespace {

// What Qt may hold of the source unread: beyond it the kernel's buffers fill
// and the sender waits.
constexpr qint64 SourceBufferBytes = 256 * 1024;

} // namespace

DelayedStream::DelayedStream(QTcpSocket *from, QTcpSocket *to, std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent), m_from(from), m_to(to), m_delayNs(std::chrono::nanoseconds(delay).count())
{
    m_clock.start();
    // A coarse timer would add up to 5 % of the interval to every chunk.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    m_from->setReadBufferSize(SourceBufferBytes);
    connect(&m_timer, &QTimer::timeout, this, &DelayedStream::deliverDue);
    connect(m_from, &QTcpSocket::readyRead, this, &DelayedStream::takeIn);
    connect(m_to, &QTcpSocket::bytesWritten, this, &DelayedStream::takeIn);
    // Also when the source never connected: the other side is closed then too.
    connect(m_from, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        m_sourceClosed = state == QAbstractSocket::UnconnectedState;
        takeIn();
    });
    takeIn();
}

void DelayedStream::takeIn()
{
    // Each chunk is stamped as it is read, so a burst that arrives while
    // earlier chunks wait keeps its own timing.
    const qint64 room = MaxPendingBytes - m_delayedBytes - m_to->bytesToWrite();
    if (room > 0 && m_from->bytesAvailable() > 0) {
        const QByteArray bytes = m_from->read(room);
        m_delayedBytes += bytes.size();
        m_chunks.push_back({m_clock.nsecsElapsed() + m_delayNs, bytes});
        if (!m_timer.isActive())
            deliverDue();
    }
    closeWhenDone();
}

void DelayedStream::deliverDue()
{
    const qint64 nowNs = m_clock.nsecsElapsed();
    while (!m_chunks.empty() && m_chunks.front().dueNs <= nowNs) {
        m_delayedBytes -= m_chunks.front().bytes.size();
        m_to->write(m_chunks.front().bytes);
        m_chunks.pop_front();
    }
    if (!m_chunks.empty()) {
        const qint64 waitNs = m_chunks.front().dueNs - nowNs;
        m_timer.start(std::chrono::milliseconds((waitNs + 999999) / 1000000));
    }
    closeWhenDone();
}

void DelayedStream::closeWhenDone()
{
    if (m_sourceClosed && m_chunks.empty() && m_from->bytesAvailable() == 0)
        m_to->disconnectFromHost();
}
