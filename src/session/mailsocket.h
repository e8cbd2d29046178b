#pragma once

#include <QByteArray>
#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

class QSslCertificate;
class QSslSocket;

// The main window's line-oriented TCP connection to the mail server.
//
// Every DataArrived announces exactly one complete line, CR LF included (a
// line the server ended with a bare LF is handed over with CR LF), to the
// socket's one LineReader, which takes it with Read during that call. Lines
// come in the order received however the bytes were split on the wire; text
// is Latin-1 both ways. Buffered lines are announced one after another until
// a handler disconnects or connects anew.
//
// Closed means the peer ended the connection, it dropped, or the peer sent a
// line longer than MaxLineBytes; it comes after every complete line received
// was delivered (an unterminated tail is dropped). Disconnect never raises it.
//
// TLS: on the implicit TLS port (RFC 8314, 995) the connection is encrypted
// from its first byte and Connected comes once the handshake has succeeded;
// on any other port StartTls encrypts an open connection (STLS). Certificates
// are verified against the configured roots and the host name.
class MailSocket : public QObject
{
    Q_OBJECT

public:
    // Connect results.
    static constexpr int ConnectStarted = 0;
    static constexpr int NoHost = 1;
    static constexpr int InvalidPort = 2;

    static constexpr quint16 ImplicitTlsPort = 995;

    // A longer line (CR LF included) is taken for a broken peer and ends the connection.
    static constexpr int MaxLineBytes = 64 * 1024;

    // Hears of every line. A plain call rather than a signal: a check is
    // told of some twenty lines a message, and a signal's dispatch cost as
    // much as the reading of the line.
    class LineReader {
    public:
        // Bytes came, before the lines they complete are announced: the
        // server is talking, whether or not a line is complete yet.
        virtual void BytesArrived() {}
        virtual void DataArrived(int byteCount) = 0;

    protected:
        ~LineReader() = default;
    };

    explicit MailSocket(QObject *parent = nullptr);
    ~MailSocket() override;

    // The one reader of the lines, or none (the lines are then dropped). A
    // reader that goes away before the socket unsets itself first.
    void setLineReader(LineReader *reader) { m_lineReader = reader; }
    LineReader *lineReader() const { return m_lineReader; }

    void setHost(const QString &host);
    // The port as the user typed it; Connect judges it.
    void setPort(const QString &portText);

    // ConnectStarted: Connected or ConnectFailed follows, never before Connect
    // returns; a connection still open is dropped first, without Closed.
    // NoHost or InvalidPort (blanks around either are forgiven; the port must
    // be decimal digits naming 1 to 65535): nothing changes, no signal follows.
    int Connect();

    // The line announced by the DataArrived being handled, whatever it held
    // before; "" outside a DataArrived. The whole line is handed over: the
    // count only echoes the announcement.
    void Read(QString &buffer, int byteCount);

    // The announced line as it lies in the buffer, CR LF included, when it
    // ended so on the wire (nearly always); empty otherwise, and then Read
    // gives it with the CR LF added. Spares a reader that only copies the
    // line on a conversion of its own. Valid until the handler returns or
    // lets events be processed.
    QLatin1StringView LineInPlace() const;

    // Queues the whole line for sending, in order; ignored when not connected.
    void Write(const QString &line);

    // Sends what is still queued, then closes. Lines not yet delivered are
    // dropped, no signal follows; harmless when already closed.
    void Disconnect();

    bool isOpen() const;

    // Bytes written but not yet taken by the system: a sender keeps this small
    // rather than queue without bound.
    qint64 UnsentBytes() const;

    // Why the latest ConnectFailed came.
    QAbstractSocket::SocketError connectError() const { return m_connectError; }

    // Whether the latest Closed came because the server sent a line longer than MaxLineBytes.
    bool droppedLongLine() const { return m_droppedLongLine; }

    // Whether a connection to this port starts with TLS. Tests move the
    // implicit TLS port onto a server of their own with setImplicitTlsPort.
    bool UsesImplicitTls(const QString &portText) const;
    void setImplicitTlsPort(quint16 port) { m_implicitTlsPort = port; }

    // Whether the next Connect starts with TLS: by the port (above), or
    // always, or never, as the account's security asks.
    enum class TlsStart { ByPort, Always, Never };
    void setTlsStart(TlsStart start) { m_tlsStart = start; }
    bool StartsWithTls() const;

    // Verification roots and protocol settings for the next Connect; the
    // system's by default.
    void setTlsConfiguration(const QSslConfiguration &configuration) { m_tlsConfiguration = configuration; }

    // STLS: begins the client handshake on the open connection. Anything the
    // server sent in clear and not yet announced is dropped. Encrypted follows
    // on success; a failed handshake ends the connection with Closed.
    void StartTls();
    bool isEncrypted() const;

    // Host and port of the latest Connect, as the connection uses them.
    const QString &peerHost() const { return m_peerHost; }
    // The address the open connection reached; null when none is open.
    QHostAddress peerAddress() const;
    quint16 peerPort() const { return m_peerPort; }

    // Only while CertificateUnverified is being handled: go on despite its
    // errors. A certificate not accepted there makes the handshake fail.
    void AcceptCertificate();

signals:
    void Connected();
    void Closed();
    void ConnectFailed();
    // The connection is encrypted: after Connected on the implicit TLS port,
    // after StartTls otherwise.
    void Encrypted();
    // The server's certificate failed verification. Raised from the event
    // loop while the handshake waits, so the handler may ask the user.
    void CertificateUnverified(const QSslCertificate &certificate, const QList<QSslError> &errors);

private:
    QSslSocket *createSocket();
    void socketConnected();
    void socketEncrypted();
    void certificateProblem(const QList<QSslError> &errors);
    void takeIncoming();
    void peerGone();
    void socketFailed();
    void deliverLines();
    void dropConnection();
    void dropLongLine();
    void releaseSocket();

    QString m_host;
    QString m_portText;
    QString m_peerHost;
    quint16 m_peerPort = 0;
    quint16 m_implicitTlsPort = ImplicitTlsPort;
    TlsStart m_tlsStart = TlsStart::ByPort;
    QSslConfiguration m_tlsConfiguration = QSslConfiguration::defaultConfiguration();
    QSslSocket *m_socket = nullptr;
    LineReader *m_lineReader = nullptr;
    // Bumped whenever the connection is released or its clear text ends with
    // StartTls, so that work begun for the earlier stream notices and stops.
    quint64 m_generation = 0;
    bool m_connected = false;
    bool m_peerClosed = false;
    bool m_droppedLongLine = false;
    QAbstractSocket::SocketError m_connectError = QAbstractSocket::UnknownSocketError;
    QByteArray m_incoming;
    qsizetype m_lineStart = 0;
    QList<QSslError> m_unverifiedErrors;
    // The line being announced, in m_incoming, until it is read or the announcement ends.
    qsizetype m_pendingStart = 0;
    qsizetype m_pendingLength = 0;
    bool m_hasPendingLine = false;
};

// Why a connection could not be opened, in the user's words.
QString ConnectFailureReason(QAbstractSocket::SocketError error);
