#pragma once

#include "accounts/accountsettings.h"
#include "authorizationserver.h"

class FAccount;
class QDialog;

// The active account of a sign-in test: alice@example.org at 127.0.0.1:995,
// from the default account file, with no settings yet.
void PrepareSignInAccount(FAccount &active);

// Chooses Personalizzato in the sign-in dialog and types the test server's
// addresses, a scope and the client.
void FillSignInDialog(QDialog *dialog, const AuthorizationServer &server,
                      const QString &client = AuthorizationServer::publicClient());

// What the account file at path says after its record.
AccountSettings SettingsInFile(const QString &path);
