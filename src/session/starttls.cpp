/*
 * Checks, after the greeting, whether the server offers STLS and, if so, switches the socket to
 * TLS. AskCapabilities collects CAPA lines through a temporary connection to the engine's
 * lineReceived until the reply is complete. StartTls listens the same way for the first line after
 * STLS, then waits for the socket to report encryption. Failures go through Fail or
 * EndAfterFailedWait, so NegotiateStartTls returning false means the check has to stop.
 */
#include "session/starttls.h"

#include "app/fmain.h"
#include "session/capabilityreply.h"
#include "session/mailsocket.h"
#include "session/sessionengine.h"

#include <functional>

namespace {

const QString StlsRefusedMessage = QStringLiteral("Errore, il server rifiuta la connessione sicura (STLS)...");
const QString HandshakeFailedMessage = QStringLiteral("Errore nella connessione sicura con il server...");

enum class Offer { Stls, ClearOnly, CheckEnded };

// Waits for a reply; false, with the failure shown and the session reset, when none came.
bool AwaitReply(SessionEngine &engine, const std::function<bool()> &arrived)
{
    const WaitOutcome outcome = engine.WaitUntil(arrived);
    // SendCommand armed TimeOut; it is disarmed whatever the outcome, so it cannot fire during a
    // later step.
    engine.DisarmTimeOut();
    if (outcome == WaitOutcome::Done)
        return true;
    engine.EndAfterFailedWait(outcome);
    return false;
}

Offer AskCapabilities(SessionEngine &engine)
{
    CapabilityReply capabilities;
    const QMetaObject::Connection collecting = QObject::connect(
        &engine, &SessionEngine::lineReceived, [&capabilities](const QString &line) { capabilities.Take(line); });
    engine.SendCommand(QStringLiteral("CAPA\r\n"));
    const bool complete = AwaitReply(engine, [&capabilities] { return capabilities.Complete(); });
    // The lambda captures a local, so it must be disconnected before returning, or later lines
    // would reach a dead object.
    QObject::disconnect(collecting);
    if (!complete)
        return Offer::CheckEnded;
    return capabilities.Offers(QStringLiteral("STLS")) ? Offer::Stls : Offer::ClearOnly;
}

bool StartTls(MailSocket &socket, SessionEngine &engine)
{
    // The first line after STLS decides. On "+" the handshake begins within
    // that line's notification, so nothing that follows it in clear is ever
    // taken for the server's words.
    QString reply;
    const QMetaObject::Connection answering =
        QObject::connect(&engine, &SessionEngine::lineReceived, [&reply, &socket](const QString &line) {
            // Only the first line counts; anything after it, read once the handshake has begun, is
            // ignored.
            if (!reply.isEmpty())
                return;
            reply = line;
            if (reply.startsWith(u'+'))
                socket.StartTls();
        });
    engine.SendCommand(QStringLiteral("STLS\r\n"));
    const bool answered = AwaitReply(engine, [&reply] { return !reply.isEmpty(); });
    QObject::disconnect(answering);
    if (!answered)
        return false;
    if (!reply.startsWith(u'+')) {
        engine.Fail(StlsRefusedMessage);
        return false;
    }

    // The handshake gets its own TimeOut interval, since AwaitReply disarmed the earlier one.
    engine.ArmTimeOut();
    const WaitOutcome secured = engine.WaitUntil([&socket] { return socket.isEncrypted(); });
    engine.DisarmTimeOut();
    // A connection lost mid-handshake is reported as a failed secure connection, not as a plain
    // lost connection.
    if (secured == WaitOutcome::ConnectionLost) {
        engine.Fail(HandshakeFailedMessage);
        return false;
    }
    if (secured != WaitOutcome::Done) {
        engine.EndAfterFailedWait(secured);
        return false;
    }
    return true;
}

} // namespace

bool NegotiateStartTls(FMain &window, SessionEngine &engine)
{
    MailSocket &socket = *window.mailSocket;
    if (socket.isEncrypted())
        return true;
    switch (AskCapabilities(engine)) {
    case Offer::CheckEnded:
        return false;
    // Without STLS the login goes on in clear.
    case Offer::ClearOnly:
        return true;
    case Offer::Stls:
        break;
    }
    return StartTls(socket, engine);
}
