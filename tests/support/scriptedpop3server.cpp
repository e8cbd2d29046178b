/*
 * Plays a POP3 server from a list of step strings against one client on a local port, with TLS
 * from test certificate files either from the start or on a T step. runSteps walks the steps from
 * m_next and stops at any that must wait. m_waiting says what it waits for, and the new-connection
 * handler, readClient, clientGone, feedFlood and the pause timers resume it. Client lines are
 * split on CRLF into received, receivedInClear and the unread queue that C: and M: steps consume.
 * The first failure records an error naming the step and closes the client.
 */
#include "scriptedpop3server.h"

#include <QFile>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>

#include <cctype>
#include <memory>
#include <optional>

namespace {

const QByteArray LineEnd = "\r\n";
// What a flood writes at a time.
constexpr qsizetype FloodChunkBytes = 64 * 1024;

QByteArray TestData(const QString &fileName)
{
    // Files come from the tls folder under the test data path fixed at build time; a missing file
    // gives an empty array, which leaves the certificate or key null.
    QFile file(QStringLiteral(TALLYBOX_TEST_DATA "/tls/") + fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text after a step's "S:"-style prefix and its one optional blank.
QString StepText(const QString &step)
{
    // Drops the two-character prefix, so "S: +OK" and "S:+OK" both give "+OK".
    const QString text = step.mid(2);
    return text.startsWith(u' ') ? text.mid(1) : text;
}

// Resolves the escapes of an "R:" step; nullopt on a malformed escape.
std::optional<QByteArray> Unescape(const QString &text)
{
    const QByteArray raw = text.toLatin1();
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            bytes += raw[i];
            continue;
        }
        if (++i == raw.size())
            return std::nullopt;
        switch (raw[i]) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case '\\': bytes += '\\'; break;
        case 'x': {
            const QByteArray hex = raw.mid(i + 1, 2);
            if (hex.size() != 2 || !std::isxdigit(uchar(hex[0])) || !std::isxdigit(uchar(hex[1])))
                return std::nullopt;
            bytes += QByteArray::fromHex(hex);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return bytes;
}

} // namespace

void TlsReadyServer::incomingConnection(qintptr descriptor)
{
    // Each accepted descriptor becomes a QSslSocket, so a plain connection can be upgraded in
    // place by startServerEncryption.
    auto *socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
        addPendingConnection(socket);
    else
        delete socket;
}

ScriptedPop3Server::ScriptedPop3Server(const QStringList &script, QObject *parent)
    : ScriptedPop3Server(script, Encryption::Plain, QStringLiteral("localhost"), parent)
{
}

ScriptedPop3Server::ScriptedPop3Server(const QStringList &script, Encryption encryption, const QString &identity,
                                       QObject *parent)
    : QObject(parent)
    , m_encryption(encryption)
    , m_certificate(TestCertificate(identity))
    , m_key(TestData(identity + QStringLiteral(".key")), QSsl::Rsa)
    , m_steps(QStringList{QStringLiteral("A")} + script)
{
    // Missing files only record an error; the steps still run, but scriptDone stays false.
    if (m_certificate.isNull() || m_key.isNull())
        m_errors << QStringLiteral("no test certificate and key named ") + identity;
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        if (m_waiting == Waiting::Connection)
            runSteps();
    });
    // Port 0 lets the system pick a free port, which port() reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        m_errors << QStringLiteral("cannot listen: ") + m_server.errorString();
    // Runs the leading A step at once; it waits unless a connection is already pending.
    runSteps();
}

ScriptedPop3Server::~ScriptedPop3Server()
{
    // A connection still open at the end of a test must not call back into a half-destroyed server.
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
    }
}

quint16 ScriptedPop3Server::port() const
{
    return m_server.serverPort();
}

bool ScriptedPop3Server::listenOn(const QHostAddress &address)
{
    // Listens again on a new system-chosen port, so port() must be read afresh.
    m_server.close();
    return m_server.listen(address, 0);
}

QStringList ScriptedPop3Server::received() const
{
    return m_received;
}

QSslCertificate ScriptedPop3Server::TestCertificate(const QString &identity)
{
    return QSslCertificate(TestData(identity + QStringLiteral(".crt")));
}

QStringList ScriptedPop3Server::receivedInClear() const
{
    return m_receivedInClear;
}

QStringList ScriptedPop3Server::errors() const
{
    return m_errors;
}

bool ScriptedPop3Server::scriptDone() const
{
    return !m_failed && m_errors.isEmpty() && m_next == m_steps.size() && m_waiting == Waiting::Nothing;
}

bool ScriptedPop3Server::clientHasClosed() const
{
    return m_clientClosed;
}

// Runs steps until one has to wait for the client, a connection or the clock.
void ScriptedPop3Server::runSteps()
{
    // Cleared first, so a step that returns false sets its own wait and a failing step leaves
    // Nothing behind.
    m_waiting = Waiting::Nothing;
    while (!m_failed && m_next < m_steps.size()) {
        if (!runStep(m_steps.at(m_next)))
            return;
        ++m_next;
    }
}

// False when the step has to wait (or failed); it is run again when the wait ends.
bool ScriptedPop3Server::runStep(const QString &step)
{
    if (step == u"A") {
        if (!m_server.hasPendingConnections()) {
            m_waiting = Waiting::Connection;
            return false;
        }
        takeConnection();
        return true;
    }
    if (step == u"T") {
        if (!m_client) {
            fail(QStringLiteral("no connection to encrypt"));
            return false;
        }
        startEncryption();
        return true;
    }
    if (step == u"B") {
        // From this step on, client lines that arrive before a reply are not treated as sent too
        // early.
        m_readsAhead = true;
        return true;
    }
    if (step == u"D") {
        // Discards everything the client has sent so far, including lines still in the socket;
        // during a hold, the system's buffers are left alone.
        if (m_client && !m_holding)
            collectLines();
        m_unread.clear();
        return true;
    }
    if (step == u"X") {
        closeClient();
        return true;
    }
    if (step == u"E") {
        // E needs no leftover lines; with the client still connected it waits until clientGone
        // resumes it.
        if (!m_unread.isEmpty()) {
            fail(QStringLiteral("got \"%1\" instead of a close").arg(m_unread.first()));
            return false;
        }
        if (m_client) {
            m_waiting = Waiting::ClientClose;
            return false;
        }
        return true;
    }
    // Before the server speaks, any unread client line means the client did not wait for the
    // previous reply; sentTooEarly has already failed the script then.
    if ((step.startsWith(u"S:") || step.startsWith(u"R:") || step.startsWith(u"F:")) && sentTooEarly())
        return false;
    if (step.startsWith(u"S:"))
        return send(StepText(step).toLatin1() + LineEnd);
    if (step.startsWith(u"F:")) {
        if (!m_client) {
            fail(QStringLiteral("no connection to send on"));
            return false;
        }
        const QByteArray line = StepText(step).toLatin1() + LineEnd;
        // The chunk repeats the line to about 64 KiB: a 10-byte line gives 6553 copies (65530
        // bytes), and a line longer than 64 KiB is used once.
        m_floodChunk = line.repeated(qMax<qsizetype>(1, FloodChunkBytes / line.size()));
        m_waiting = Waiting::Flood;
        feedFlood();
        // A flood step never ends by itself; judgeClient steps past it once the client has gone.
        return false;
    }
    if (step.startsWith(u"R:")) {
        const std::optional<QByteArray> bytes = Unescape(StepText(step));
        if (!bytes) {
            fail(QStringLiteral("bad escape"));
            return false;
        }
        return send(*bytes);
    }
    if (step.startsWith(u"C:") || step.startsWith(u"M:")) {
        if (m_unread.isEmpty()) {
            if (!m_client) {
                fail(QStringLiteral("the client closed the connection"));
                return false;
            }
            m_waiting = Waiting::Line;
            return false;
        }
        const QString line = m_unread.takeFirst();
        // C: compares the whole line exactly; M: treats the text as a regular expression that must
        // match the entire line.
        const bool matches = step.startsWith(u"C:")
            ? line == StepText(step)
            : QRegularExpression(QRegularExpression::anchoredPattern(StepText(step))).match(line).hasMatch();
        if (!matches) {
            fail(QStringLiteral("got \"%1\"").arg(line));
            return false;
        }
        return true;
    }
    if (step.startsWith(u"P:") || step.startsWith(u"H:")) {
        bool ok = false;
        // The text must be a non-negative number of milliseconds, so "P: 250" pauses for 250 ms.
        const int milliseconds = StepText(step).toInt(&ok);
        if (!ok || milliseconds < 0) {
            fail(QStringLiteral("bad pause"));
            return false;
        }
        // A hold leaves what the client sends in the system's buffers.
        const bool hold = step.startsWith(u"H:") && m_client;
        if (hold) {
            m_holding = true;
            // readClient returns early while m_holding is set, so nothing is split into lines
            // until the pause ends.
            m_client->setReadBufferSize(1);
        }
        m_waiting = Waiting::Pause;
        QTimer::singleShot(milliseconds, this, [this, hold] {
            if (m_failed)
                return;
            // The timer advances past the pause step itself, because runSteps only advances after
            // steps that return true.
            ++m_next;
            if (hold && m_client) {
                m_holding = false;
                // Size 0 lifts the limit, and readClient then takes in what piled up during the
                // hold.
                m_client->setReadBufferSize(0);
                readClient();
            }
            runSteps();
        });
        return false;
    }
    fail(QStringLiteral("unknown step"));
    return false;
}

void ScriptedPop3Server::takeConnection()
{
    // A new connection replaces the old one, which is aborted after its signals are cut from this
    // server.
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
    }
    m_client = static_cast<QSslSocket *>(m_server.nextPendingConnection());
    m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_partial.clear();
    m_unread.clear();
    connect(m_client, &QSslSocket::readyRead, this, &ScriptedPop3Server::readClient);
    connect(m_client, &QSslSocket::bytesWritten, this, &ScriptedPop3Server::feedFlood);
    connect(m_client, &QSslSocket::encryptedBytesWritten, this, &ScriptedPop3Server::feedFlood);
    connect(m_client, &QSslSocket::disconnected, this, &ScriptedPop3Server::clientGone);
    if (m_encryption == Encryption::ImplicitTls)
        startEncryption();
}

// A client that gives the handshake up closes the connection: "E" passes, "C:" fails.
void ScriptedPop3Server::startEncryption()
{
    m_client->setLocalCertificate(m_certificate);
    m_client->setPrivateKey(m_key);
    m_client->startServerEncryption();
}

void ScriptedPop3Server::whenReceived(const QString &line, std::function<void()> action)
{
    // The connection handle is shared with the lambda so it can disconnect itself: the action runs
    // once, on the first received line equal to the given one.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &ScriptedPop3Server::lineReceived, this, [connection, line, action](const QString &received) {
        if (received != line)
            return;
        QObject::disconnect(*connection);
        action();
    });
}

void ScriptedPop3Server::readClient()
{
    if (m_holding)
        return;
    // known marks where this call's new lines start in m_received, so only those are announced.
    const qsizetype known = m_received.size();
    collectLines();
    judgeClient();
    // Announced last: a test's reaction may run the client's event loop, and with it this server's.
    for (const QString &line : m_received.mid(known))
        emit lineReceived(line);
}

void ScriptedPop3Server::collectLines()
{
    m_partial += m_client->readAll();
    qsizetype end;
    // Only complete CRLF-ended lines are taken; a trailing fragment waits in m_partial for the
    // next read.
    while ((end = m_partial.indexOf(LineEnd)) >= 0) {
        const QString line = QString::fromLatin1(m_partial.left(end));
        m_partial.remove(0, end + LineEnd.size());
        m_received << line;
        // Lines read before the handshake completes also go to receivedInClear, which shows a test
        // what crossed unencrypted.
        if (!m_client->isEncrypted())
            m_receivedInClear << line;
        m_unread << line;
    }
}

// A line the script expects only after this reply came before it: the client
// did not wait for the reply (it pipelined past it).
bool ScriptedPop3Server::sentTooEarly()
{
    if (m_readsAhead)
        return false;
    if (m_client && !m_holding)
        collectLines();
    if (m_unread.isEmpty())
        return false;
    fail(QStringLiteral("got \"%1\" before the reply").arg(m_unread.first()));
    return true;
}

void ScriptedPop3Server::clientGone()
{
    // A fragment left without CRLF is reported as an error, but the steps still go on.
    collectLines();
    if (!m_partial.isEmpty())
        m_errors << QStringLiteral("unterminated data at close: \"%1\"").arg(QString::fromLatin1(m_partial));
    m_client->deleteLater();
    m_client = nullptr;
    m_clientClosed = true;
    emit clientClosed();
    judgeClient();
}

// Lines sent just before a close are judged first; then "E" passes and "C:" fails.
void ScriptedPop3Server::judgeClient()
{
    // A flood ends only when the client goes, so step past it and go on.
    if (m_waiting == Waiting::Flood && !m_client) {
        ++m_next;
        runSteps();
    }
    if (m_waiting == Waiting::Line || m_waiting == Waiting::ClientClose)
        runSteps();
    // Once every step has run, any further client line fails the script.
    if (!m_failed && m_waiting == Waiting::Nothing && m_next == m_steps.size() && !m_unread.isEmpty())
        fail(QStringLiteral("got \"%1\" after the end of the script").arg(m_unread.first()));
}

void ScriptedPop3Server::fail(const QString &problem)
{
    // The message names the step index and text, as in step 3 (C: USER a): got "PASS b".
    m_errors << QStringLiteral("step %1 (%2): %3").arg(m_next).arg(stepName(), problem);
    m_failed = true;
    // Clearing the wait keeps later signals from resuming steps, and m_failed stops runSteps.
    m_waiting = Waiting::Nothing;
    closeClient();
}

bool ScriptedPop3Server::send(const QByteArray &bytes)
{
    if (!m_client) {
        fail(QStringLiteral("no connection to send on"));
        return false;
    }
    m_client->write(bytes);
    m_client->flush();
    return true;
}

// Keeps a chunk or two of the flood queued: as fast as the client reads, no faster.
void ScriptedPop3Server::feedFlood()
{
    // With 64 KiB chunks and 10 KiB still queued, one more chunk is written, making 74 KiB;
    // writing then pauses until a written signal calls this again.
    while (m_waiting == Waiting::Flood && m_client
           && m_client->bytesToWrite() + m_client->encryptedBytesToWrite() < m_floodChunk.size())
        m_client->write(m_floodChunk);
}

// Closing from this side is not the client's close: stop listening first.
void ScriptedPop3Server::closeClient()
{
    if (!m_client)
        return;
    QSslSocket *client = m_client;
    m_client = nullptr;
    // m_client is cleared before the disconnect, so nothing here touches the socket again; the
    // socket deletes itself once it has disconnected.
    client->disconnect(this);
    connect(client, &QSslSocket::disconnected, client, &QObject::deleteLater);
    client->disconnectFromHost();
}

QString ScriptedPop3Server::stepName() const
{
    return m_next < m_steps.size() ? m_steps.at(m_next) : QStringLiteral("end");
}
