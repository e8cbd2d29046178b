#include "delayproxy.h"

#include "delayedstream.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace {

// One accepted connection and its own to the target, with a delayed stream
// each way. It goes when both have closed.
class DelayedLink : public QObject {
public:
    DelayedLink(QTcpSocket *client, quint16 targetPort, std::chrono::milliseconds oneWay, QObject *parent)
        : QObject(parent), m_client(client)
    {
        m_client->setParent(nullptr);
        // Chunks leave as their time comes, not when Nagle would let them.
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_target.get(), &QTcpSocket::connected, this,
                [this] { m_target->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        for (QTcpSocket *socket : {m_client.get(), m_target.get()})
            connect(socket, &QTcpSocket::stateChanged, this, &DelayedLink::endWhenClosed);
        // Writes made while the connection is still being made wait in its buffer.
        m_target->connectToHost(QHostAddress::LocalHost, targetPort);
        m_toTarget = std::make_unique<DelayedStream>(m_client.get(), m_target.get(), oneWay, nullptr);
        m_toClient = std::make_unique<DelayedStream>(m_target.get(), m_client.get(), oneWay, nullptr);
    }

private:
    void endWhenClosed()
    {
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && m_target->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    // Declared before the streams, so the streams, which use them, go first.
    std::unique_ptr<QTcpSocket> m_client;
    std::unique_ptr<QTcpSocket> m_target = std::make_unique<QTcpSocket>();
    std::unique_ptr<DelayedStream> m_toTarget;
    std::unique_ptr<DelayedStream> m_toClient;
};

} // namespace

DelayProxy::DelayProxy(quint16 targetPort, std::chrono::milliseconds oneWay)
    : m_targetPort(targetPort), m_oneWay(oneWay)
{
    connect(&m_server, &QTcpServer::newConnection, this, &DelayProxy::join);
}

bool DelayProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void DelayProxy::join()
{
    while (QTcpSocket *client = m_server.nextPendingConnection())
        new DelayedLink(client, m_targetPort, m_oneWay, this);
}
