/*
 * Prepares the sign-in tests: a program folder and an account that points at the local server, a
 * helper that fills the sign-in dialog for the test server, and a reader of an account file's
 * settings.
 */
#include "signinsteps.h"

#include "accounts/accountfile.h"
#include "accounts/faccount.h"
#include "app/modulestate.h"
#include "app/texthelpers.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

SignInFixture::SignInFixture()
{
    // AppPath is set before anything below looks up the account's files.
    Module().AppPath = EnsureBackslash(folder.path());
    const AccountBoxes boxes = active.boxes();
    boxes.Login->setText(AuthorizationServer::user());
    boxes.MailHost->setText(QStringLiteral("127.0.0.1"));
    boxes.HostPort->setText(QStringLiteral("995"));
    active.setActive(DefaultAccountPath(), {});
}

void FillSignInDialog(QDialog *dialog, const AuthorizationServer &server, const QString &client)
{
    auto *provider = dialog->findChild<QComboBox *>(QStringLiteral("Fornitore"));
    // If "Personalizzato" were not in the list, findText would return -1 and the combo box would
    // be left with nothing chosen.
    provider->setCurrentIndex(provider->findText(QStringLiteral("Personalizzato")));
    dialog->findChild<QLineEdit *>(QStringLiteral("Autorizzazione"))->setText(server.authorizeUrl().toString());
    dialog->findChild<QLineEdit *>(QStringLiteral("Token"))->setText(server.tokenUrl().toString());
    dialog->findChild<QLineEdit *>(QStringLiteral("Ambito"))->setText(QStringLiteral("mail"));
    dialog->findChild<QLineEdit *>(QStringLiteral("ClientId"))->setText(client);
}

AccountSettings SettingsInFile(const QString &path)
{
    // A missing or unreadable file yields default settings, so callers can compare fields without
    // checking first.
    return ReadAccountFileSettings(path).value_or(AccountSettings());
}
