#pragma once

#include "accounts/accountsettings.h"
#include "signin/keyring.h"

#include <QString>

// Where the keyring keeps an account's refresh token and client secret,
// beside the password under the account's own key.
QString RefreshTokenKey(const QString &accountPath);
QString ClientSecretKey(const QString &accountPath);

// Puts the refresh token and the client secret of a sign-in into the keyring;
// an account without a client secret loses one kept before. Done, or the
// first answer that was not, with nothing of the sign-in left behind.
Keyring::Answer KeepOAuthSecrets(const QString &accountPath, const OAuthSettings &oauth);

// Takes both out of the keyring again, as far as it answers.
void ForgetOAuthSecrets(const QString &accountPath);
