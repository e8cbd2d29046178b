/*
 * Turns an account into what a watch round needs, or into the result of a round that ends before
 * reaching the server. Both entry points fill a WatchAccount from four boxes and the security
 * setting. They then either fetch an OAuth2 token, which can fail the round, or check that a
 * password is at hand, without which the round is skipped.
 */
#include "watch/roundaccount.h"

#include "accounts/faccount.h"
#include "accounts/passwordplace.h"
#include "app/filefolders.h"
#include "signin/accesstokens.h"

#include <QLineEdit>

namespace {
RoundResult Unstarted(RoundResult::Outcome outcome, const QString &failure)
{
    RoundResult result;
    result.outcome = outcome;
    result.failure = failure;
    return result;
}

RoundResult NoPassword()
{
    return Unstarted(RoundResult::Outcome::Skipped,
                     QStringLiteral("Password non disponibile: la chiede il prossimo controllo"));
}

// The account with its token when it signs in with OAuth2.
RoundAccount WithToken(WatchAccount account, const QString &path, AccountSettings &settings)
{
    const AccessTokenResult token = CurrentAccessToken(path, settings);
    if (token.outcome != AccessTokenResult::Outcome::Ok)
        return Unstarted(RoundResult::Outcome::Failed, token.detail);
    account.bearerToken = token.token;
    return account;
}

WatchAccount FromBoxes(const AccountBoxes &boxes, Security security)
{
    // Braced in the struct's field order: login, password, host, port, an empty bearerToken,
    // security.
    return {boxes.Login->text(), boxes.Password->text(), boxes.MailHost->text(), boxes.HostPort->text(), {},
            security};
}
} // namespace

RoundAccount ActiveRoundAccount(FAccount &active)
{
    AccountSettings &settings = active.activeSettings();
    const WatchAccount account = FromBoxes(active.boxes(), settings.security);
    if (settings.oauth)
        return WithToken(account, active.activePath(), settings);
    if (!PasswordAtHand(active))
        return NoPassword();
    return account;
}

RoundAccount FileRoundAccount(const QString &path)
{
    // ReadAccount fills boxes, so local line edits hold the file's values without any window.
    QLineEdit login, password, host, port;
    const AccountBoxes boxes{&login, &password, &host, &port};
    AccountSettings settings;
    const QString from = path == DefaultAccountPath() ? DefaultAccountToRead() : path;
    if (!ReadAccount(from, path, boxes, settings))
        return Unstarted(RoundResult::Outcome::Failed, QStringLiteral("Errore di lettura dell'account..."));
    const WatchAccount account = FromBoxes(boxes, settings.security);
    if (settings.oauth)
        return WithToken(account, path, settings);
    // A password kept in the file is used even when empty; kept elsewhere and empty, the round is
    // skipped rather than ask.
    if (settings.secretPlace != SecretPlace::File && password.text().isEmpty())
        return NoPassword();
    return account;
}
