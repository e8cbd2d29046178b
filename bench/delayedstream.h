#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>

class QTcpSocket;

// One direction of a delayed connection: every chunk read from one socket is
// written to the other a fixed time after it was read, in the order read.
// At most MaxPendingBytes wait at once (delayed or not yet sent on); while
// that many wait the source is not read, so TCP itself holds its sender back.
// When the source has closed and all it sent is handed over, the destination
// is closed too.
class DelayedStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MaxPendingBytes = 4 * 1024 * 1024;

    DelayedStream(QTcpSocket *from, QTcpSocket *to, std::chrono::milliseconds delay, QObject *parent);

private:
    struct Chunk {
        qint64 dueNs;
        QByteArray bytes;
    };

    void takeIn();
    void deliverDue();
    void closeWhenDone();

    QTcpSocket *m_from;
    QTcpSocket *m_to;
    qint64 m_delayNs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Chunk> m_chunks;
    qint64 m_delayedBytes = 0;
    bool m_sourceClosed = false;
};
