#include "session/oauthlogin.h"

#include "accounts/accesstokens.h"
#include "app/fmain.h"
#include "app/statuslights.h"
#include "session/mailsocket.h"
#include "session/oauthmechanism.h"
#include "session/sessionengine.h"

namespace {
const QString CrLf = QStringLiteral("\r\n");
const QString ClearConnectionMessage =
    QStringLiteral("Errore, l'accesso OAuth2 richiede una connessione sicura (porta 995 o STLS)...");
const QString NoMechanismMessage = QStringLiteral("Errore, il server non offre l'accesso OAuth2...");
const QString TokenMessage = QStringLiteral("Errore nel rinnovo dell'accesso OAuth2...");
const QString RefreshTokenNotKeptMessage = QStringLiteral("Errore, il nuovo token di rinnovo non è stato conservato...");
const QString SignInAgainMessage =
    QStringLiteral("Errore, accesso OAuth2 rifiutato: accedere di nuovo dal menu Account...");
constexpr int UserLight = 1;
constexpr int PasswordLight = 2;
// Challenges answered before giving up: the error one, then a cancel (RFC 5034).
constexpr int ChallengesAnswered = 2;

enum class Exchange { Accepted, Refused, Ended };

// Sends a line and waits for its one-line reply; null when the wait failed (shown, session reset).
CommandHandle Ask(SessionEngine &engine, const QString &line)
{
    const CommandHandle reply = engine.SendCommand(line);
    const WaitOutcome outcome = engine.WaitReply(reply);
    if (outcome == WaitOutcome::Done)
        return reply;
    engine.EndAfterFailedWait(outcome);
    return nullptr;
}

// One AUTH exchange; refusal gets the server's last line.
Exchange Authenticate(SessionEngine &engine, OAuthMechanism mechanism, const QByteArray &response, QString &refusal)
{
    const QStringList opening = AuthOpeningLines(mechanism, response);
    CommandHandle reply = Ask(engine, opening.first() + CrLf);
    if (opening.size() > 1 && reply && IsContinuation(reply->status))
        reply = Ask(engine, opening.last() + CrLf);
    // A challenge after the response carries the server's error; answered
    // as the mechanism requires, the server ends the exchange with -ERR.
    for (int answered = 0; reply && IsContinuation(reply->status) && answered < ChallengesAnswered; ++answered) {
        const QString answer = answered == 0 ? QString::fromLatin1(ErrorChallengeAnswer(mechanism)) : QStringLiteral("*");
        reply = Ask(engine, answer + CrLf);
    }
    if (!reply)
        return Exchange::Ended;
    if (reply->positive() && !IsContinuation(reply->status))
        return Exchange::Accepted;
    refusal = reply->status;
    return Exchange::Refused;
}

// The user waits for the token server, not for the POP3 server: no
// command may go out meanwhile, and the user may end the session.
AccessTokenResult RequestToken(SessionEngine &engine, const TokenRequest &request)
{
    const SessionEngine::BusyScope busy(engine);
    return request();
}
} // namespace

bool LogInWithToken(FMain &window, SessionEngine &engine, const QStringList &mechanisms, const QString &user,
                    const TokenRequest &current, const TokenRequest &renew)
{
    MailSocket &socket = *window.mailSocket;
    if (!socket.isEncrypted()) {
        engine.Fail(ClearConnectionMessage);
        return false;
    }
    const OAuthMechanism mechanism = ChooseOAuthMechanism(mechanisms);
    if (mechanism == OAuthMechanism::None) {
        engine.Fail(NoMechanismMessage, mechanisms.isEmpty()
                                            ? QStringLiteral("Il server non elenca alcun meccanismo SASL")
                                            : QStringLiteral("Meccanismi SASL offerti: ") + mechanisms.join(u' '));
        return false;
    }

    QString refusal;
    for (const TokenRequest &request : {current, renew}) {
        const AccessTokenResult token = RequestToken(engine, request);
        if (engine.EndedByUser())
            return false;
        if (token.outcome != AccessTokenResult::Outcome::Ok) {
            // After a refusal the server's words say why a renewal was tried.
            const QString detail = refusal.isEmpty() ? token.detail : ServerReplyDetail(refusal) + u'\n' + token.detail;
            engine.Fail(token.outcome == AccessTokenResult::Outcome::SignInNeeded ? SignInAgainMessage : TokenMessage,
                        detail);
            return false;
        }
        // The token serves, but the refresh token that replaced the old one
        // was not kept: without a word the next renewal would just fail.
        if (!token.detail.isEmpty())
            engine.Tell(RefreshTokenNotKeptMessage, token.detail);
        const QByteArray response = InitialResponse(mechanism, user, token.token, socket.peerHost(), socket.peerPort());
        switch (Authenticate(engine, mechanism, response, refusal)) {
        case Exchange::Accepted:
            LightOn(window.Led.at(UserLight));
            LightOn(window.Led.at(PasswordLight));
            return true;
        case Exchange::Ended:
            return false;
        case Exchange::Refused:
            break;
        }
    }
    engine.Fail(SignInAgainMessage, ServerReplyDetail(refusal));
    return false;
}
