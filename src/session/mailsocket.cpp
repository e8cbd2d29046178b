#include "session/mailsocket.h"

#include <QMetaObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslSocket>

#include <cstring>
#include <optional>
#include <utility>

namespace {

const QLatin1StringView CrLf("\r\n");

// Plain decimal digits naming a port from 1 to 65535; surrounding blanks are forgiven.
std::optional<quint16> ParsePort(const QString &text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

MailSocket::MailSocket(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("MailSocket"));
}

MailSocket::~MailSocket()
{
    releaseSocket();
}

void MailSocket::setHost(const QString &host)
{
    m_host = host;
}

void MailSocket::setPort(const QString &portText)
{
    m_portText = portText;
}

int MailSocket::Connect()
{
    const QString host = m_host.trimmed();
    if (host.isEmpty())
        return NoHost;
    const std::optional<quint16> port = ParsePort(m_portText);
    if (!port)
        return InvalidPort;

    releaseSocket();
    m_droppedLongLine = false;
    m_peerHost = host;
    m_peerPort = *port;
    m_socket = createSocket();
    if (StartsWithTls()) {
        m_socket->connectToHostEncrypted(host, *port);
    } else {
        connect(m_socket, &QSslSocket::connected, this, &MailSocket::socketConnected);
        m_socket->connectToHost(host, *port);
    }
    return ConnectStarted;
}

bool MailSocket::StartsWithTls() const
{
    return m_tlsStart == TlsStart::Always || (m_tlsStart == TlsStart::ByPort && UsesImplicitTls(m_portText));
}

bool MailSocket::UsesImplicitTls(const QString &portText) const
{
    return ParsePort(portText) == m_implicitTlsPort;
}

void MailSocket::Read(QString &buffer, int /*byteCount*/)
{
    if (!m_hasPendingLine) {
        buffer.clear();
        return;
    }
    m_hasPendingLine = false;
    // Written into the caller's own storage: a line a notification, and most
    // callers keep reading into the same string. Every line reaches the
    // reader with CR LF, whichever end it had on the wire.
    const char *line = m_incoming.constData() + m_pendingStart;
    const qsizetype withEnd = m_pendingLength + CrLf.size();
    if (m_incoming.size() - m_pendingStart >= withEnd && line[m_pendingLength] == '\r') {
        buffer = QLatin1StringView(line, withEnd); // already ends with CR LF, the usual case
        return;
    }
    buffer = QLatin1StringView(line, m_pendingLength);
    buffer += CrLf;
}

QLatin1StringView MailSocket::LineInPlace() const
{
    const qsizetype withEnd = m_pendingLength + CrLf.size();
    if (!m_hasPendingLine || m_incoming.size() - m_pendingStart < withEnd
        || m_incoming.at(m_pendingStart + m_pendingLength) != '\r')
        return {};
    return QLatin1StringView(m_incoming.constData() + m_pendingStart, withEnd);
}

void MailSocket::Write(const QString &line)
{
    if (!isOpen())
        return;
    m_socket->write(line.toLatin1());
    // Sent now rather than on the next pass of the event loop: every command
    // is followed by a wait for its reply.
    m_socket->flush();
}

void MailSocket::Disconnect()
{
    releaseSocket();
}

qint64 MailSocket::UnsentBytes() const
{
    return m_socket ? m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() : 0;
}

bool MailSocket::isOpen() const
{
    return m_socket && m_connected && m_socket->state() == QAbstractSocket::ConnectedState;
}

void MailSocket::StartTls()
{
    if (!isOpen() || m_socket->isEncrypted() || m_socket->mode() != QSslSocket::UnencryptedMode)
        return;
    // Bytes that came in clear after the reply to STLS could be injected by
    // anyone on the path: they must never pass for the server's words.
    ++m_generation;
    m_incoming.clear();
    m_lineStart = 0;
    m_hasPendingLine = false;
    m_socket->startClientEncryption();
}

QHostAddress MailSocket::peerAddress() const
{
    return isOpen() ? m_socket->peerAddress() : QHostAddress();
}

bool MailSocket::isEncrypted() const
{
    return isOpen() && m_socket->isEncrypted();
}

void MailSocket::AcceptCertificate()
{
    if (m_socket && !m_unverifiedErrors.isEmpty())
        m_socket->ignoreSslErrors(std::exchange(m_unverifiedErrors, {}));
}

QSslSocket *MailSocket::createSocket()
{
    auto *socket = new QSslSocket(this);
    socket->setSslConfiguration(m_tlsConfiguration);
    // A failed verification holds the handshake until the user has decided.
    socket->setPauseMode(QAbstractSocket::PauseOnSslErrors);
    // Bounds what the socket holds for us; takeIncoming drains it on every notification.
    socket->setReadBufferSize(MaxLineBytes);
    connect(socket, &QSslSocket::readyRead, this, &MailSocket::takeIncoming);
    connect(socket, &QSslSocket::disconnected, this, &MailSocket::peerGone);
    connect(socket, &QSslSocket::errorOccurred, this, &MailSocket::socketFailed);
    connect(socket, &QSslSocket::encrypted, this, &MailSocket::socketEncrypted);
    connect(socket, &QSslSocket::sslErrors, this, &MailSocket::certificateProblem);
    return socket;
}

void MailSocket::socketConnected()
{
    m_connected = true;
    emit Connected();
}

void MailSocket::socketEncrypted()
{
    const quint64 generation = m_generation;
    // On the implicit TLS port the connection opens only now.
    if (!m_connected) {
        socketConnected();
        if (generation != m_generation)
            return;
    }
    emit Encrypted();
}

void MailSocket::certificateProblem(const QList<QSslError> &errors)
{
    const QSslCertificate certificate = m_socket->peerCertificate();
    const quint64 generation = m_generation;
    // Queued: a handler that shows a box must not run inside the handshake.
    QMetaObject::invokeMethod(
        this,
        [this, generation, certificate, errors] {
            if (generation != m_generation)
                return;
            m_unverifiedErrors = errors;
            emit CertificateUnverified(certificate, errors);
            if (generation != m_generation)
                return; // the handler ended the connection
            m_unverifiedErrors.clear();
            // Without AcceptCertificate the errors stand and the handshake fails.
            m_socket->resume();
        },
        Qt::QueuedConnection);
}

void MailSocket::takeIncoming()
{
    // Straight into our buffer, which keeps its capacity from one reply to the next.
    const qint64 available = m_socket->bytesAvailable();
    if (available > 0) {
        const qsizetype held = m_incoming.size();
        m_incoming.resize(held + available);
        const qint64 taken = m_socket->read(m_incoming.data() + held, available);
        m_incoming.resize(held + qMax<qint64>(taken, 0));
        if (taken > 0 && m_lineReader) {
            const quint64 generation = m_generation;
            const QPointer<MailSocket> alive(this);
            m_lineReader->BytesArrived();
            if (!alive || generation != m_generation)
                return;
        }
    }
    deliverLines();
}

void MailSocket::peerGone()
{
    if (!m_socket || m_peerClosed)
        return;
    m_peerClosed = true;
    takeIncoming();
}

void MailSocket::socketFailed()
{
    if (m_connected) {
        // A closing peer reports an error before its disconnected(); either way it ends here.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            peerGone();
        return;
    }
    m_connectError = m_socket->error();
    releaseSocket();
    // Queued, so that the failure never reaches the caller before Connect has returned.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                emit ConnectFailed();
        },
        Qt::QueuedConnection);
}

// Re-entrant: a handler that processes events may receive the next lines
// before it returns; every pass reads the shared position afresh.
void MailSocket::deliverLines()
{
    const quint64 generation = m_generation;
    const QPointer<MailSocket> alive(this);
    for (;;) {
        // A bare LF ends a line as CR LF does: some servers end lines so.
        // Searched for directly: a check has some twenty lines a message.
        const char *incoming = m_incoming.constData();
        const void *found = std::memchr(incoming + m_lineStart, '\n', size_t(m_incoming.size() - m_lineStart));
        if (!found)
            break;
        const qsizetype lf = static_cast<const char *>(found) - incoming;
        const qsizetype contentEnd = lf > m_lineStart && m_incoming.at(lf - 1) == '\r' ? lf - 1 : lf;
        const qsizetype length = contentEnd - m_lineStart;
        if (length + CrLf.size() > MaxLineBytes) {
            dropLongLine();
            return;
        }
        m_pendingStart = m_lineStart;
        m_pendingLength = length;
        m_hasPendingLine = true;
        m_lineStart = lf + 1;
        if (m_lineReader)
            m_lineReader->DataArrived(int(length + CrLf.size()));
        if (!alive || generation != m_generation)
            return; // the handler ended or replaced the connection
        m_hasPendingLine = false;
    }
    // A line still being announced (this pass runs inside its handler) stays
    // where its reader will look for it.
    const qsizetype consumed = m_hasPendingLine ? m_pendingStart : m_lineStart;
    m_incoming.remove(0, consumed);
    m_lineStart -= consumed;
    m_pendingStart -= m_hasPendingLine ? consumed : 0;
    if (m_incoming.size() - m_lineStart >= MaxLineBytes)
        dropLongLine();
    else if (m_peerClosed)
        dropConnection();
}

void MailSocket::dropLongLine()
{
    releaseSocket();
    m_droppedLongLine = true;
    emit Closed();
}

void MailSocket::dropConnection()
{
    releaseSocket();
    emit Closed();
}

void MailSocket::releaseSocket()
{
    ++m_generation;
    m_connected = false;
    m_peerClosed = false;
    m_incoming.clear();
    m_lineStart = 0;
    m_hasPendingLine = false;
    m_unverifiedErrors.clear();
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // Lines still queued (a QUIT, say) go out before the socket closes.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

QString ConnectFailureReason(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connessione rifiutata");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host sconosciuto");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Tempo scaduto");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Rete non raggiungibile");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("Connessione sicura non riuscita");
    default:
        return QStringLiteral("Errore di rete");
    }
}
