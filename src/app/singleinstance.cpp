/*
 * Keeps one running copy per user and files folder with a lock file and a local socket, both named
 * from m_base. Claim retries TryLock for up to 5 s. When it gets the lock, Listen opens the socket
 * and this copy runs. While another copy holds the lock, AskToComeForward tries to send it
 * "raise\n", and a successful connection means this copy should end. If no lock can be had, or the
 * holder never answers, the copy runs anyway and logs a warning. The listening copy emits
 * raiseRequested for each "raise\n" line it reads.
 */
#include "app/singleinstance.h"

#include "accounts/privatefile.h"
#include "app/privatefolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {
const QByteArray RaiseRequest = "raise\n";
constexpr int AnswerWaitMs = 5000;
constexpr int RetryPauseMs = 100;

// In the private folder, named after the files folder.
QString BaseName(const QString &filesFolder)
{
    // An empty base makes TryLock report Unavailable, so the program starts without the
    // single-copy check.
    const QString folder = PrivateProgramFolder();
    if (folder.isEmpty())
        return QString();
    // Each files folder gets its own names: "tallybox-" followed by the first 16 hex digits of the
    // SHA-256 of its absolute path, with ".lock" and ".sock" appended later.
    const QByteArray digest =
        QCryptographicHash::hash(QDir(filesFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QStringLiteral("tallybox-") + QString::fromLatin1(digest.left(16)));
}
} // namespace

SingleInstance::SingleInstance(const QString &filesFolder, QObject *parent)
    : QObject(parent)
    , m_base(BaseName(filesFolder))
{
}

SingleInstance::~SingleInstance()
{
    // The server first: a copy that takes the lock next may already listen
    // under the same name, and closing removes the name.
    delete m_server;
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

bool SingleInstance::Claim()
{
    // The first copy may hold the lock a moment before it listens.
    const QDeadlineTimer deadline(AnswerWaitMs);
    for (;;) {
        switch (TryLock()) {
        case LockState::Taken:
            Listen();
            return true;
        case LockState::Unavailable:
            qWarning("Tallybox: nessun blocco per la copia unica in %s; si avvia comunque.",
                     qUtf8Printable(m_base.isEmpty() ? QStringLiteral("una cartella privata") : m_base + ".lock"));
            return true;
        case LockState::Held:
            break;
        }
        // Each connection attempt may wait only for what is left of the deadline; a connection
        // means the other copy has been asked.
        if (AskToComeForward(int(deadline.remainingTime())))
            return false;
        if (deadline.hasExpired()) {
            qWarning("Tallybox: la copia che tiene %s.lock non risponde; si avvia comunque.", qUtf8Printable(m_base));
            return true;
        }
        // After the pause the lock is tried again, since the holder may have ended meanwhile.
        QThread::msleep(RetryPauseMs);
    }
}

SingleInstance::LockState SingleInstance::TryLock()
{
    if (m_base.isEmpty())
        return LockState::Unavailable;
    // The descriptor is opened once and kept across retries, and only flock is repeated.
    if (m_lockDescriptor < 0)
        m_lockDescriptor = OpenNormalFile(m_base + QStringLiteral(".lock"), O_RDWR | O_CREAT);
    if (m_lockDescriptor < 0)
        return LockState::Unavailable;
    // Released by the system whenever the holder ends, a crash included.
    if (::flock(m_lockDescriptor, LOCK_EX | LOCK_NB) == 0)
        return LockState::Taken;
    // EWOULDBLOCK means another process holds the lock; any other error means no lock can be had
    // at all.
    return errno == EWOULDBLOCK || errno == EINTR ? LockState::Held : LockState::Unavailable;
}

bool SingleInstance::AskToComeForward(int waitMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_base + QStringLiteral(".sock"));
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write(RaiseRequest);
    // Whether the write finished is not checked: a connection alone counts as success.
    socket.waitForBytesWritten(waitMs);
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::Listen()
{
    const QString name = m_base + QStringLiteral(".sock");
    // Under the lock, a socket left there is a dead copy's.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    // UserAccessOption restricts the socket to the user who runs the program.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qWarning("Tallybox: nessun ascolto su %s: %s", qUtf8Printable(name), qUtf8Printable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Every pending connection is taken, since one newConnection signal may stand for several.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                // Nothing is consumed until a whole line has arrived, and only a line equal to
                // "raise\n" emits the signal.
                if (socket->canReadLine() && socket->readLine() == RaiseRequest)
                    emit raiseRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            // It may have come with the connection.
            read();
        }
    });
}
