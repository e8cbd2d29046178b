#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace {
const QByteArray RaiseRequest = "raise\n";
constexpr int AnswerWaitMs = 5000;
constexpr int RetryPauseMs = 100;

// In the user's runtime folder (private to the user), named after the files folder.
QString BaseName(const QString &filesFolder)
{
    const QByteArray digest =
        QCryptographicHash::hash(QDir(filesFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("tallybox-") + QString::fromLatin1(digest.left(16)));
}
} // namespace

SingleInstance::SingleInstance(const QString &filesFolder, QObject *parent)
    : QObject(parent)
    , m_base(BaseName(filesFolder))
    , m_lock(m_base + QStringLiteral(".lock"))
{
    // Stale only when its process is gone: a copy may run for weeks.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim()
{
    // QLockFile takes over a lock whose process is gone.
    if (m_lock.tryLock(0)) {
        Listen();
        return true;
    }
    // The first copy may hold the lock a moment before it listens.
    const QDeadlineTimer deadline(AnswerWaitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_base + QStringLiteral(".sock"));
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(RaiseRequest);
            socket.waitForBytesWritten(int(deadline.remainingTime()));
            socket.disconnectFromServer();
            return false;
        }
        // The holder may have ended meanwhile: then this start is the first.
        if (m_lock.tryLock(0)) {
            Listen();
            return true;
        }
        QThread::msleep(RetryPauseMs);
    }
    return false;
}

void SingleInstance::Listen()
{
    const QString name = m_base + QStringLiteral(".sock");
    // Under the lock, a socket left there is a dead copy's.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                if (socket->canReadLine() && socket->readLine() == RaiseRequest)
                    emit raiseRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            // It may have come with the connection.
            read();
        }
    });
}
