/*
 * Derives an account's keyring keys for its OAuth secrets by appending a fixed suffix to the
 * account's own key. It also stores both secrets as one step, removing the refresh token again
 * when the client secret cannot be settled, and removes both.
 */
#include "signin/oauthsecrets.h"

QString RefreshTokenKey(const QString &accountPath)
{
    return Keyring::KeyFor(accountPath) + QStringLiteral(" oauth2-rinnovo");
}

QString ClientSecretKey(const QString &accountPath)
{
    return Keyring::KeyFor(accountPath) + QStringLiteral(" oauth2-segreto-client");
}

Keyring::Answer KeepOAuthSecrets(const QString &accountPath, const OAuthSettings &oauth)
{
    const Keyring::Answer refresh = Keyring::Write(RefreshTokenKey(accountPath), oauth.refreshToken);
    if (refresh.status != Keyring::Status::Done)
        return refresh;
    // An empty client secret removes any one stored earlier, so a later renewal cannot send a
    // stale secret.
    Keyring::Answer secret = oauth.clientSecret.isEmpty() ? Keyring::Remove(ClientSecretKey(accountPath))
                                                          : Keyring::Write(ClientSecretKey(accountPath), oauth.clientSecret);
    // A secret that was already absent counts as success.
    if (secret.status == Keyring::Status::NotFound)
        secret.status = Keyring::Status::Done;
    // Half a sign-in is of no use: the refresh token goes too.
    if (secret.status != Keyring::Status::Done)
        Keyring::Remove(RefreshTokenKey(accountPath));
    return secret;
}

void ForgetOAuthSecrets(const QString &accountPath)
{
    // The answers are ignored: each removal is attempted whatever the first one returned.
    Keyring::Remove(RefreshTokenKey(accountPath));
    Keyring::Remove(ClientSecretKey(accountPath));
}
