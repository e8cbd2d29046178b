/*
 * Decides where an account's password lives: in the account file, in the keyring under a key made
 * from the file's path, or nowhere, asked at each check. It also moves the password between those
 * places. ReadAccount and PasswordForCheck fill the active account's password box from the keyring
 * or from the user. SaveAccount writes the keyring before the file and removes the keyring entry
 * only after the file is saved. MovePassword reuses SaveAccount with a new place. The password box
 * of FAccount is the shared state that these functions read and fill.
 */
#include "accounts/passwordplace.h"

#include "accounts/accountfile.h"
#include "accounts/faccount.h"
#include "signin/keyring.h"
#include "signin/oauthsecrets.h"
#include "app/messageboxes.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {
const QString KeyringTitle = QStringLiteral(" Portachiavi");

// The password typed in a box of its own; nullopt when the user cancelled.
std::optional<QString> AskPassword(QWidget *parent, const QString &text)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ChiediPassword"));
    dialog.setWindowTitle(QStringLiteral(" Password"));
    dialog.setLabelText(text);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annulla"));
    MakeLabelsPlain(dialog);
    // Only an accepted dialog returns text; an accepted empty entry comes back as an empty string,
    // not nullopt.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString PasswordPrompt(const AccountBoxes &account)
{
    return QStringLiteral("Password di %1 su %2:").arg(account.Login->text(), account.MailHost->text());
}

// No keyring: the user picks where the password goes instead, or nothing.
std::optional<SecretPlace> AskInsteadOfKeyring(QWidget *parent, const QString &why)
{
    QMessageBox box(QMessageBox::Warning, KeyringTitle,
                    QStringLiteral("Il portachiavi non è disponibile, la password non vi è stata conservata.\n\n"
                                   "Si può chiedere la password a ogni controllo, oppure conservarla nel file "
                                   "dell'account (offuscata, non cifrata)."),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setInformativeText(QStringLiteral("Motivo: ") + why);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Chiedi a ogni controllo"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Conserva nel file"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Annulla"));
    box.setDefaultButton(QMessageBox::Yes);
    MakeLabelsPlain(box);
    // The default case covers Cancel and any other result, such as closing the box, so all of
    // these save nothing.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return SecretPlace::AskEachCheck;
    case QMessageBox::No:
        return SecretPlace::File;
    default:
        return std::nullopt;
    }
}

QString KeyringFailure(const Keyring::Answer &answer)
{
    // NotFound is described in the program's own words; any other failure passes on the keyring's
    // error text.
    return answer.status == Keyring::Status::NotFound ? QStringLiteral("la password non è nel portachiavi")
                                                      : answer.error;
}
} // namespace

bool ReadAccount(const QString &path, const QString &keyPath, const AccountBoxes &boxes, AccountSettings &settings)
{
    AccountSettings read;
    // The file is read into a local first, so settings is left as it was when reading fails.
    if (!ReadAccountFile(path, boxes, &read))
        return false;
    settings = read;
    // An OAuth2 account's keyring holds tokens, asked for only when a check needs one.
    if (settings.secretPlace == SecretPlace::Keyring && KeepsPassword(settings)) {
        const Keyring::Answer answer = Keyring::Read(Keyring::KeyFor(keyPath));
        // The box is emptied on any keyring failure, so no earlier password remains in it, and
        // PasswordForCheck asks later.
        boxes.Password->setText(answer.status == Keyring::Status::Done ? answer.password : QString());
    }
    return true;
}

bool SaveAccount(QWidget *parent, const QString &path, const AccountBoxes &boxes, AccountSettings &settings,
                 SecretPlace wanted)
{
    // This is the same key that ReadAccount uses through keyPath, so the password written here is
    // found on the next load.
    const QString key = Keyring::KeyFor(path);
    AccountSettings saved = settings;
    saved.secretPlace = wanted;
    // Refused before the keyring is touched, so that a record the file cannot
    // keep leaves the keyring's password as it was.
    if (!AccountFileStorable(parent, boxes, saved))
        return false;
    if (wanted == SecretPlace::Keyring) {
        const Keyring::Answer stored = Keyring::Write(key, boxes.Password->text());
        if (stored.status != Keyring::Status::Done) {
            const std::optional<SecretPlace> instead = AskInsteadOfKeyring(parent, stored.error);
            if (!instead)
                return false;
            // For example, if the keyring write fails and the user picks "Conserva nel file", the
            // file is saved with SecretPlace::File.
            saved.secretPlace = *instead;
        }
    }
    if (!SaveAccountFile(parent, path, boxes, saved))
        return false;
    // Computed before settings is overwritten. Keyring to File gives true, and so does a failed
    // keyring write that ends in AskEachCheck, so the old keyring entry is removed in both cases.
    const bool leftKeyring = settings.secretPlace == SecretPlace::Keyring && saved.secretPlace != SecretPlace::Keyring;
    settings = saved;
    if (leftKeyring) {
        const Keyring::Answer removed = Keyring::Remove(key);
        // Only Unavailable is reported; any other status of the removal is not shown.
        if (removed.status == Keyring::Status::Unavailable)
            ShowError(parent,
                      QStringLiteral("Il portachiavi non ha tolto la password dell'account: %1").arg(removed.error),
                      KeyringTitle);
    }
    return true;
}

bool PasswordForCheck(FAccount &active)
{
    // A token signs in instead.
    if (active.activeSettings().oauth)
        return true;
    const AccountBoxes account = active.boxes();
    QString prompt = PasswordPrompt(account);
    switch (active.activeSettings().secretPlace) {
    case SecretPlace::File:
        return true;
    case SecretPlace::Keyring: {
        // A password already in the box, read at load or typed at an earlier check, is used
        // without asking the keyring again.
        if (!account.Password->text().isEmpty())
            return true;
        const Keyring::Answer answer = Keyring::Read(Keyring::KeyFor(active.activePath()));
        if (answer.status == Keyring::Status::Done) {
            account.Password->setText(answer.password);
            return true;
        }
        // The reason goes before the usual prompt, e.g. "Il portachiavi non dà la password (la
        // password non è nel portachiavi)." followed by the login and host line.
        prompt = QStringLiteral("Il portachiavi non dà la password (%1).\n\n").arg(KeyringFailure(answer)) + prompt;
        break;
    }
    case SecretPlace::AskEachCheck:
        break;
    }
    // Reached only for AskEachCheck, or for a keyring that could not give the password.
    const std::optional<QString> typed = AskPassword(active.parentWidget(), prompt);
    if (!typed)
        return false;
    // Held in memory only, for this check and the watch's rounds until the next check.
    account.Password->setText(*typed);
    return true;
}

bool PasswordAtHand(FAccount &active)
{
    // A file-kept password counts as at hand even with an empty box, since the file holds it.
    return active.activeSettings().secretPlace == SecretPlace::File || !active.boxes().Password->text().isEmpty();
}

void MovePassword(QWidget *parent, FAccount &active, bool inKeyring)
{
    const AccountBoxes account = active.boxes();
    // An empty box leaves nothing to move. Cancelling, or typing nothing, abandons the move before
    // any save.
    if (account.Password->text().isEmpty()) {
        // Asked at each check, or not given by the keyring: the user types it once more.
        const std::optional<QString> typed = AskPassword(parent, PasswordPrompt(account));
        if (!typed || typed->isEmpty())
            return;
        account.Password->setText(*typed);
    }
    // The result is not used. Because activeSettings() is passed by reference, a successful save
    // updates the active account's place directly.
    SaveAccount(parent, active.activePath(), account, active.activeSettings(),
                inKeyring ? SecretPlace::Keyring : SecretPlace::File);
}

void ForgetAccountSecrets(const QString &path)
{
    // The keyring's answer is ignored, and the OAuth2 secrets are removed whatever it was.
    Keyring::Remove(Keyring::KeyFor(path));
    ForgetOAuthSecrets(path);
}
