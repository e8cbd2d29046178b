#include "accounts/fnew.h"

#include "accounts/accountfile.h"
#include "accounts/passwordplace.h"
#include "app/filesearch.h"
#include "accounts/requiredboxes.h"
#include "app/messageboxes.h"
#include "app/modulestate.h"

#include <QFileInfo>
#include <QLineEdit>

namespace {
// The account file stays in the program folder: a separator or ".." would
// lead out of it.
bool LeadsOutOfProgramFolder(const QString &name)
{
    return name.contains(u'/') || name.contains(u'\\') || name.contains(QStringLiteral(".."));
}
}

FNew::FNew(QWidget *parent)
    : AccountDialog(QStringLiteral(" Nuovo account"), QRect(3465, 3030, 4425, 1890), 420, parent)
{
    setObjectName(QStringLiteral("FNew"));
    Mnemonic = addBox(QStringLiteral("Mnemonic"), addLabel(4, QStringLiteral("Nome file"), QRect(120, 120, 1095, 255)),
                      QRect(1260, 60, 3075, 315));
    // Created after the account rows, the name box closes the tab cycle
    // (CANCEL, then the name, then the login); it takes the first focus.
    Mnemonic->setFocus();
    HostPort->setText(DefaultPort);
}

QLineEdit *FNew::mnemonic() const
{
    return Mnemonic;
}

void FNew::ClearRecord()
{
    Mnemonic->clear();
    Login->clear();
    Password->clear();
    MailHost->clear();
    HostPort->setText(DefaultPort);
}

void FNew::RunNewCommand()
{
    ClearRecord();
    showSecurity(Security::Automatic);
    exec();
}

void FNew::Ok_Click()
{
    const bool filled = CheckRequiredBoxes(this, {
        {Mnemonic, QStringLiteral("Inserire il nome del file")},
        {Login, QStringLiteral("Inserire il login")},
        {Password, QStringLiteral("Inserire la password")},
        {MailHost, QStringLiteral("Inserire il server pop3")},
        {HostPort, QStringLiteral("Inserire la porta del server. Default=110")},
    });
    if (!filled)
        return;

    const auto refuseName = [this] {
        ShowError(this, QStringLiteral("Errore, il nome del file contiene caratteri non ammessi..."));
        Mnemonic->setFocus();
    };
    if (LeadsOutOfProgramFolder(Mnemonic->text())) {
        refuseName();
        return;
    }
    const QString path = Module().AppPath + Mnemonic->text() + QStringLiteral(".tlbx");
    // A link is not offered for overwriting: the save refuses it anyway.
    if (!QFileInfo(path).isSymLink() && NormalFileExists(path, HiddenFiles::Include)
        && !AskQuestion(this, QStringLiteral("Il file indicato esiste già. Desideri sovrascriverlo?"),
                        QStringLiteral(" File esistente"))) {
        Mnemonic->setFocus();
        return;
    }
    // A name with wildcards is a pattern, not a file name.
    if (HasWildcards(Mnemonic->text())) {
        refuseName();
        return;
    }
    const std::optional<AccountSettings> replaced = ReadAccountFileSettings(path);
    AccountSettings settings;
    settings.security = chosenSecurity();
    const bool saved = SaveAccountFile(this, path, boxes(), settings);
    // The new account keeps its password in the file: what the keyring held for the old one goes.
    if (saved && replaced && replaced->secretPlace == SecretPlace::Keyring)
        ForgetAccountSecrets(path);
    Mnemonic->setFocus();
    if (saved)
        hide();
}

void FNew::Annulla_Click()
{
    Mnemonic->setFocus();
    hide();
}
