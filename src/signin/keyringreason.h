#pragma once

#include <QString>

#include <qt6keychain/keychain.h>

// Why the keyring failed, in the user's words: the common reasons (no keyring
// service, a locked keyring, access refused) in Italian, the library's own
// words on the line below, where they say more.
QString KeyringReason(QKeychain::Error error, const QString &libraryWords);
