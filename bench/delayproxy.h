#pragma once

#include <QTcpServer>

#include <chrono>

// A slow network in user space: listens on a loopback port the system picks
// and joins each connection it accepts to the target port, every chunk
// delayed by a fixed one-way time in each direction (the round trip is twice
// that). It runs in this process's event loop and stops with its owner;
// connecting itself costs no delay, only the bytes do.
class DelayProxy : public QObject {
    Q_OBJECT
public:
    DelayProxy(quint16 targetPort, std::chrono::milliseconds oneWay);

    // False, with errorString() telling why, when no port could be opened.
    bool listen();
    QString errorString() const { return m_server.errorString(); }
    quint16 port() const { return m_server.serverPort(); }

private:
    void join();

    QTcpServer m_server;
    quint16 m_targetPort;
    std::chrono::milliseconds m_oneWay;
};
