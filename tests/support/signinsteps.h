#pragma once

#include "accounts/accountsettings.h"
#include "accounts/faccount.h"
#include "authorizationserver.h"

#include <QLabel>
#include <QTemporaryDir>

class QDialog;

// A program folder of the test's own, the test's authorization server in it
// (not yet started) and the active account, ready to sign in:
// alice@example.org at 127.0.0.1:995, from the default account file, with no
// settings yet.
struct SignInFixture {
    SignInFixture();

    QTemporaryDir folder;
    AuthorizationServer server{folder.filePath(QStringLiteral("server"))};
    QLabel info;
    FAccount active{&info};
};

// Chooses Personalizzato in the sign-in dialog and types the test server's
// addresses, a scope and the client.
void FillSignInDialog(QDialog *dialog, const AuthorizationServer &server,
                      const QString &client = AuthorizationServer::publicClient());

// What the account file at path says after its record.
AccountSettings SettingsInFile(const QString &path);
