#pragma once

#include "accounts/accountsettings.h"

#include <QDateTime>
#include <QString>

// An access token for an OAuth2 account, kept in memory only and handed out
// until a minute before the end the server gave it. A renewal
// keeps the refresh token the server hands out in place of the old one at
// once (in the keyring or the account file, where the account's secrets are);
// when it cannot, the result is still Ok and detail says so.
struct AccessTokenResult {
    enum class Outcome { Ok, SignInNeeded, Failed } outcome = Outcome::Failed;
    QString token;  // the access token when Ok
    QString detail; // for the user when not Ok, or a warning with Ok (Italian, no secret in it)
};

// The access token for the account: the one held in memory while it is valid, otherwise a new one from the refresh token.
AccessTokenResult CurrentAccessToken(const QString &accountPath, AccountSettings &settings);
// Forgets the held token and gets a new one with the refresh token (after a server refused it).
AccessTokenResult RenewAccessToken(const QString &accountPath, AccountSettings &settings);
// Forgets the held token, which a server refused: the next request renews it.
void DropAccessToken(const QString &accountPath);
// Holds a token got by signing in (memory only).
void HoldAccessToken(const QString &accountPath, const QString &token, QDateTime expiry);
