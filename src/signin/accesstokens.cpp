/*
 * Hands out OAuth2 access tokens per account file path from a process-wide in-memory table keyed
 * by that path. CurrentAccessToken returns the held token while it has more than a minute left or
 * no stated end, and otherwise falls through to RenewAccessToken. A renewal drops the held entry,
 * reads the refresh token and client secret from the settings or the keyring, posts a
 * refresh_token grant to the account's token address and holds the new access token. A replacement
 * refresh token from the server is stored where the account keeps its secrets, and if that fails
 * it only becomes a warning in detail.
 */
#include "signin/accesstokens.h"

#include "accounts/accountsettingsfile.h"
#include "signin/keyring.h"
#include "signin/oauthproviders.h"
#include "signin/oauthsecrets.h"
#include "signin/tokenrequest.h"

#include <QHash>

namespace {
// Thirty seconds: how long PostTokenForm may wait for the token server during a renewal.
constexpr int TokenWaitMs = 30000;
// A token about to run out could expire while the session logs in.
constexpr qint64 ExpiryMarginSecs = 60;

struct HeldToken {
    QString token;
    QDateTime expiry; // invalid: the server named no end, it holds until refused
};

// A single table for the whole process, built on first call, mapping an account path to its last
// access token.
QHash<QString, HeldToken> &HeldTokens()
{
    static QHash<QString, HeldToken> held;
    return held;
}

// Results built here always carry an empty token, since only Ok results hand one out.
AccessTokenResult Outcome(AccessTokenResult::Outcome outcome, const QString &detail)
{
    return {outcome, QString(), detail};
}

AccessTokenResult SignInNeeded()
{
    return Outcome(AccessTokenResult::Outcome::SignInNeeded,
                   QStringLiteral("Accesso scaduto: accedere di nuovo dal menu Account."));
}

AccessTokenResult Failed(const QString &detail)
{
    return Outcome(AccessTokenResult::Outcome::Failed, detail);
}

AccessTokenResult KeyringFailure(const Keyring::Answer &answer)
{
    return Failed(QStringLiteral("Il portachiavi non è disponibile: ") + answer.error);
}

// Keeps the refresh token that replaced the one just used: the old one no
// longer works. The empty text when it was kept, a warning otherwise.
QString KeepRefreshToken(const QString &accountPath, AccountSettings &settings, const QString &refreshToken)
{
    // With keyring storage only the keyring entry is rewritten, and the settings are left as they
    // are.
    if (settings.secretPlace == SecretPlace::Keyring) {
        const Keyring::Answer written = Keyring::Write(RefreshTokenKey(accountPath), refreshToken);
        if (written.status == Keyring::Status::Done)
            return {};
        return QStringLiteral("Il nuovo token di rinnovo non è entrato nel portachiavi (%1): al prossimo "
                              "rinnovo servirà un nuovo accesso.")
            .arg(written.error);
    }
    // The caller's settings are updated before the file write, so later renewals in this run use
    // the new token even if the write fails.
    settings.oauth->refreshToken = refreshToken;
    if (ReplaceAccountSettings(accountPath, settings))
        return {};
    return QStringLiteral("Il nuovo token di rinnovo non è stato scritto nel file dell'account: dopo la chiusura "
                          "del programma servirà un nuovo accesso.");
}
} // namespace

void DropAccessToken(const QString &accountPath)
{
    HeldTokens().remove(accountPath);
}

void HoldAccessToken(const QString &accountPath, const QString &token, QDateTime expiry)
{
    HeldTokens().insert(accountPath, {token, expiry});
}

AccessTokenResult CurrentAccessToken(const QString &accountPath, AccountSettings &settings)
{
    const auto held = HeldTokens().constFind(accountPath);
    // Example: an expiry 90 s away is handed out because 90 > 60, while one exactly 60 s away is
    // renewed. An invalid expiry is handed out until something drops it.
    if (held != HeldTokens().cend()
        && (!held->expiry.isValid()
            || QDateTime::currentDateTimeUtc().secsTo(held->expiry) > ExpiryMarginSecs))
        return {AccessTokenResult::Outcome::Ok, held->token, QString()};
    return RenewAccessToken(accountPath, settings);
}

AccessTokenResult RenewAccessToken(const QString &accountPath, AccountSettings &settings)
{
    // Dropping first means any early return below leaves no stale token for the next call.
    DropAccessToken(accountPath);
    if (!settings.oauth)
        return SignInNeeded();
    const OAuthSettings &oauth = *settings.oauth;
    if (!IsSafeOAuthAddress(oauth.tokenUrl))
        return Failed(QStringLiteral("L'indirizzo dei token dell'account non è valido: accedere di nuovo dal menu "
                                     "Account."));
    QString refreshToken = oauth.refreshToken;
    QString clientSecret = oauth.clientSecret;
    // For keyring accounts the keyring values replace the settings fields. A NotFound read leaves
    // the password empty, so a missing refresh token ends in SignInNeeded and a missing client
    // secret is simply not sent.
    if (settings.secretPlace == SecretPlace::Keyring) {
        const Keyring::Answer stored = Keyring::Read(RefreshTokenKey(accountPath));
        if (stored.status == Keyring::Status::Unavailable)
            return KeyringFailure(stored);
        refreshToken = stored.password;
        const Keyring::Answer secret = Keyring::Read(ClientSecretKey(accountPath));
        if (secret.status == Keyring::Status::Unavailable)
            return KeyringFailure(secret);
        clientSecret = secret.password;
    }
    if (refreshToken.isEmpty())
        return SignInNeeded();

    QList<std::pair<QString, QString>> form = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                               {QStringLiteral("refresh_token"), refreshToken},
                                               {QStringLiteral("client_id"), oauth.clientId}};
    // A client without a secret sends only its client_id.
    if (!clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), clientSecret});
    const TokenAnswer answer = PostTokenForm(QUrl(oauth.tokenUrl), form, TokenWaitMs);
    // Status 0 means no HTTP answer came back at all.
    if (answer.httpStatus == 0)
        return Failed(QStringLiteral("Errore di connessione al server dei token: ") + answer.failure);
    const TokenResponse &response = answer.response;
    // Checked before the status code: a refused grant means the refresh token no longer works, so
    // the user must sign in again rather than see a generic failure.
    if (response.error == QLatin1String("invalid_grant"))
        return SignInNeeded();
    if (answer.httpStatus != 200 || !response.error.isEmpty())
        return Failed(QStringLiteral("Il server dei token ha rifiutato il rinnovo (%1).")
                          .arg(TokenRefusalText(answer.httpStatus, response)));
    if (!CarriesUsableTokens(response))
        return Failed(QStringLiteral("Risposta non valida dal server dei token."));

    AccessTokenResult result{AccessTokenResult::Outcome::Ok, response.accessToken, QString()};
    // The token is stored only when the server rotated it. An absent or unchanged refresh token
    // keeps the current one, and a storage failure stays a warning in detail while the outcome
    // remains Ok.
    if (!response.refreshToken.isEmpty() && response.refreshToken != refreshToken)
        result.detail = KeepRefreshToken(accountPath, settings, response.refreshToken);
    // An invalid response.expiry makes the token be held until a server refuses it.
    HoldAccessToken(accountPath, response.accessToken, response.expiry);
    return result;
}
