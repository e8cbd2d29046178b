#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

// The main window's line-oriented TCP connection to the mail server.
//
// Every DataArrived announces exactly one complete line, CR LF included, and
// the handler takes it with Read during that emission. Lines come in the
// order received however the bytes were split on the wire; text is Latin-1
// both ways. Buffered lines are announced one after another until a handler
// disconnects or connects anew.
//
// Closed means the peer ended the connection, it dropped, or the peer sent a
// line longer than MaxLineBytes; it comes after every complete line received
// was delivered (an unterminated tail is dropped). Disconnect never raises it.
class MailSocket : public QObject
{
    Q_OBJECT

public:
    // Connect results.
    static constexpr int ConnectStarted = 0;
    static constexpr int NoHost = 1;
    static constexpr int InvalidPort = 2;

    // A longer line (CR LF included) is taken for a broken peer and ends the connection.
    static constexpr int MaxLineBytes = 64 * 1024;

    explicit MailSocket(QObject *parent = nullptr);
    ~MailSocket() override;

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
    QString Read(int byteCount);
    void Read(QString &buffer, int byteCount);

    // Queues the whole line for sending, in order; ignored when not connected.
    void Write(const QString &line);

    // Sends what is still queued, then closes. Lines not yet delivered are
    // dropped, no signal follows; harmless when already closed.
    void Disconnect();

    bool isOpen() const;

signals:
    void Connected();
    void DataArrived(int byteCount);
    void Closed();
    void ConnectFailed();

protected:
    // A TLS variant returns a QSslSocket here and starts the handshake in
    // startConnecting, calling socketConnected once it is encrypted.
    virtual QTcpSocket *createSocket();
    virtual void startConnecting(QTcpSocket *socket, const QString &host, quint16 port);
    void socketConnected();

private:
    void takeIncoming();
    void peerGone();
    void socketFailed();
    void deliverLines();
    void dropConnection();
    void releaseSocket();

    QString m_host;
    QString m_portText;
    QTcpSocket *m_socket = nullptr;
    // Bumped whenever the connection is released, so that work begun for an
    // earlier connection notices and stops.
    quint64 m_generation = 0;
    bool m_connected = false;
    bool m_peerClosed = false;
    bool m_delivering = false;
    QByteArray m_incoming;
    qsizetype m_lineStart = 0;
    // The line being announced, in m_incoming, until it is read or the announcement ends.
    qsizetype m_pendingStart = 0;
    qsizetype m_pendingLength = 0;
    bool m_hasPendingLine = false;
};
