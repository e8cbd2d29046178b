#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

class QSslSocket;

// Hands every accepted connection out as a QSslSocket, still in clear.
class TlsReadyServer : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override;
};

// A POP3 server for tests that plays a script written like a transcript.
// It listens on 127.0.0.1 at a port the system chooses, waits for the first
// connection and then runs the steps in order, one string per step:
//
//   "S: text"   sends text followed by CR LF ("S:" alone sends an empty line)
//   "C: text"   expects the client's next line to be exactly text
//   "M: regex"  expects the client's next line to match the regular expression as a whole
//   "R: bytes"  sends bytes as they stand, no CR LF added; \r \n \\ and \xHH
//               are escapes (to split one line across writes, or to send
//               several lines in one write)
//   "P: 200"    pauses 200 ms before the next step (lets a write go out alone)
//   "H: 200"    the same, reading nothing meanwhile: what the client sends
//               waits in the system's buffers
//   "F: text"   sends text followed by CR LF over and over, as fast as the
//               client reads, until the client closes the connection
//   "B"         from now on, lines the client sent before a reply are kept
//               for the steps after it (a server that reads ahead)
//   "D"         drops what the client has sent and no step has read yet (a
//               login that hands the connection to another process)
//   "X"         the server closes the connection
//   "E"         expects the client to close the connection (passes at once
//               when no connection is open)
//   "A"         waits for the next connection (a connection still open is dropped)
//   "T"         begins the server side of the TLS handshake now (after the
//               reply to STLS); lines sent after it go out encrypted
//
// Unless "B" says otherwise, a line the client sent before a reply ("S:",
// "R:" or "F:") whose "C:" or "M:" step comes after that reply is a
// failure: the client did not wait for the reply. Lines the client may send
// together are written together, before the replies.
//
// Text is Latin-1, one byte per character. Any failure (a different line,
// a line where a close was expected, a close where a line was expected, a
// line after the end of the script, a bad step) is recorded in errors() as
// "step N (step text): problem", N counting the script's entries from 1, and
// ends the script, closing the connection.
//
// With ImplicitTls every connection starts with the server side of the TLS
// handshake, as on port 995. The server presents the certificate and key
// named by identity in tests/data/tls ("localhost" or "other": two different
// self-signed certificates for localhost and 127.0.0.1).
class ScriptedPop3Server : public QObject
{
    Q_OBJECT

public:
    enum class Encryption { Plain, ImplicitTls };

    explicit ScriptedPop3Server(const QStringList &script, QObject *parent = nullptr);
    ScriptedPop3Server(const QStringList &script, Encryption encryption,
                       const QString &identity = QStringLiteral("localhost"), QObject *parent = nullptr);
    ~ScriptedPop3Server() override;

    // A test certificate of tests/data/tls by its name.
    static QSslCertificate TestCertificate(const QString &identity);

    quint16 port() const;
    // Listens on this address instead of 127.0.0.1, on a new port; before any connection.
    bool listenOn(const QHostAddress &address);
    // Every line the client sent, in order, without its CR LF.
    QStringList received() const;
    // The lines of received() that came before the connection was encrypted.
    QStringList receivedInClear() const;
    QStringList errors() const;
    // True once every step has run without an error.
    bool scriptDone() const;
    // True once the client has closed a connection.
    bool clientHasClosed() const;
    // Runs action once, as this server reads line: the client is still
    // where it sent it (inside its wait, or between two waits).
    void whenReceived(const QString &line, std::function<void()> action);

signals:
    void clientClosed();
    // Each line the client sent, once the script has judged it.
    void lineReceived(const QString &line);

private:
    enum class Waiting { Nothing, Connection, Line, ClientClose, Pause, Flood };

    void runSteps();
    bool runStep(const QString &step);
    void takeConnection();
    void startEncryption();
    void readClient();
    void collectLines();
    bool sentTooEarly();
    void clientGone();
    void judgeClient();
    void fail(const QString &problem);
    bool send(const QByteArray &bytes);
    void closeClient();
    void feedFlood();
    QString stepName() const;

    TlsReadyServer m_server;
    Encryption m_encryption = Encryption::Plain;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QStringList m_steps;
    qsizetype m_next = 0;
    Waiting m_waiting = Waiting::Nothing;
    bool m_failed = false;
    bool m_holding = false;
    bool m_readsAhead = false;
    QPointer<QSslSocket> m_client;
    QByteArray m_partial;
    QByteArray m_floodChunk;
    QStringList m_unread;
    QStringList m_received;
    QStringList m_receivedInClear;
    QStringList m_errors;
    bool m_clientClosed = false;
};
