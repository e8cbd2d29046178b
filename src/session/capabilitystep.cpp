/*
 * Runs the capability exchange after the greeting. CAPA is sent and its reply collected into a
 * CapabilityReply. On a clear connection that lists STLS, STLS is sent, the TLS handshake is
 * awaited and CAPA is asked again into a fresh reply. The PIPELINING, UIDL and SASL entries are
 * then copied into the caller's SessionCapabilities. Any wait that does not end in Done has the
 * engine end the session, and false goes back up the chain.
 */
#include "session/capabilitystep.h"

#include "app/fmain.h"
#include "session/capabilityreply.h"
#include "session/mailsocket.h"
#include "session/pop3replies.h"
#include "session/sessionengine.h"

namespace {

const QString StlsRefusedMessage = QStringLiteral("Errore, il server rifiuta la connessione sicura (STLS)...");
const QString HandshakeFailedMessage = QStringLiteral("Errore nella connessione sicura con il server...");

// Waits for a reply; false, with the failure shown and the session reset, when none came.
bool AwaitReply(SessionEngine &engine, const CommandHandle &command)
{
    const WaitOutcome outcome = engine.WaitReply(command);
    if (outcome == WaitOutcome::Done)
        return true;
    // Every outcome other than Done, lost connection or timeout alike, is left to the engine to
    // report and reset.
    engine.EndAfterFailedWait(outcome);
    return false;
}

// False when the check has to end.
bool AskCapabilities(SessionEngine &engine, CapabilityReply &capabilities)
{
    const CommandHandle capa = engine.SendCommand(QStringLiteral("CAPA\r\n"), CapabilitiesReply());
    if (!AwaitReply(engine, capa))
        return false;
    // The reply text is read only after a Done wait, so it is complete.
    capabilities.TakeReply(capa->text);
    return true;
}

bool StartTls(MailSocket &socket, SessionEngine &engine)
{
    const CommandHandle stls = engine.SendCommand(QStringLiteral("STLS\r\n"));
    // The handshake begins within the notification of the reply, so nothing
    // that follows it in clear is ever taken for the server's words.
    stls->onComplete = [&socket](const Pop3Command &reply) {
        if (reply.positive())
            socket.StartTls();
    };
    if (!AwaitReply(engine, stls))
        return false;
    // A server that listed STLS and then refuses it ends the check; nothing falls back to clear
    // text.
    if (!stls->positive()) {
        engine.Fail(StlsRefusedMessage, ServerReplyDetail(stls->status));
        return false;
    }

    engine.ArmTimeOut();
    const WaitOutcome secured = engine.WaitUntil([&socket] { return socket.isEncrypted(); });
    // Disarmed on every outcome, so the time limit covers only the handshake and never a later
    // step.
    engine.DisarmTimeOut();
    // A connection lost during the handshake is reported as a failed secure connection rather than
    // as an ordinary wait failure.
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

bool NegotiateCapabilities(FMain &window, SessionEngine &engine, SessionCapabilities &offered)
{
    MailSocket &socket = *window.mailSocket;
    CapabilityReply capabilities;
    if (!AskCapabilities(engine, capabilities))
        return false;
    if (!socket.isEncrypted() && capabilities.Offers(QStringLiteral("STLS"))) {
        if (!StartTls(socket, engine))
            return false;
        // Emptied so that nothing learnt in clear is mixed into the answer given over TLS.
        capabilities = CapabilityReply();
        if (!AskCapabilities(engine, capabilities))
            return false;
    }
    offered.pipelining = capabilities.Offers(QStringLiteral("PIPELINING"));
    offered.uidl = capabilities.Offers(QStringLiteral("UIDL"));
    offered.saslMechanisms = capabilities.Arguments(QStringLiteral("SASL"));
    return true;
}
