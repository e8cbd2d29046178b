/*
 * Carries an account file chosen by the user through the hidden FNew record into FAccount. The
 * file is always read into the scratch record first and copied over only once ReadAccount
 * succeeds, so a failed read leaves the active account, its settings and the info label as they
 * were.
 */
#include "accounts/accountselection.h"

#include "accounts/faccount.h"
#include "accounts/fnew.h"
#include "accounts/knownaccounts.h"
#include "accounts/passwordplace.h"
#include "app/filefolders.h"
#include "app/messageboxes.h"
#include "chooser/ffile.h"

#include <QLabel>
#include <QLineEdit>

#include <memory>

void CopyNewToActive(const FNew &scratch, FAccount &active)
{
    const AccountBoxes from = scratch.boxes();
    const AccountBoxes to = active.boxes();
    to.Login->setText(from.Login->text());
    to.Password->setText(from.Password->text());
    to.MailHost->setText(from.MailHost->text());
    to.HostPort->setText(from.HostPort->text());
}

void RunSelectionCommand(QWidget *parent, FNew &scratch, FAccount &active, QLabel *info)
{
    auto chooser = std::make_unique<FFile>(parent);
    chooser->setTag(SelectFileTag);
    chooser->exec();
    // After exec the chooser's Tag is taken as the chosen path, empty when the user chose nothing.
    const QString path = chooser->Tag();
    // A fresh chooser next time, back in its start folder.
    chooser.reset();

    // Nothing chosen: the active account stays, and so does the name that shows it.
    if (path.isEmpty()) {
        scratch.ClearRecord();
        return;
    }
    // The file is remembered only once it has become active. If remembering it fails, the file
    // stays active and only that failure's own error box is shown.
    if (SelectAccountFile(parent, scratch, active, info, path) && !RememberAccountFile(path))
        ShowError(parent, QStringLiteral("Errore di scrittura delle opzioni..."));
}

bool SelectAccountFile(QWidget *parent, FNew &scratch, FAccount &active, QLabel *info, const QString &path)
{
    // Cleared first, so this read starts from an empty scratch record.
    scratch.ClearRecord();
    const bool isDefault = path == DefaultAccountPath();
    AccountSettings settings;
    // The default account is read from DefaultAccountToRead(), but path is still the name it is
    // made active under.
    if (!ReadAccount(isDefault ? DefaultAccountToRead() : path, path, scratch.boxes(), settings)) {
        ShowError(parent, QStringLiteral("Errore di lettura dell'account..."));
        return false;
    }
    // Copied only after a successful read, then made active with the settings that read produced.
    CopyNewToActive(scratch, active);
    active.setActive(path, settings);
    info->setText(isDefault ? DefaultAccountInfo : QStringLiteral(" Account attivo: ") + KnownAccountName(path));
    return true;
}
