#include "accounts/accountselection.h"

#include "accounts/faccount.h"
#include "accounts/fnew.h"
#include "accounts/passwordplace.h"
#include "app/messageboxes.h"
#include "app/texthelpers.h"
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
    scratch.ClearRecord();
    const QString path = chooser->Tag();
    // A fresh chooser next time, back in its start folder.
    chooser.reset();

    // Nothing chosen: the active account stays, and so does the name that shows it.
    if (path.isEmpty())
        return;
    AccountSettings settings;
    if (!ReadAccount(path, path, scratch.boxes(), settings)) {
        ShowError(parent, QStringLiteral("Errore di lettura dell'account..."));
        return;
    }
    CopyNewToActive(scratch, active);
    active.setActive(path, settings);
    QString name = FileNameOf(path);
    info->setText(QStringLiteral(" Account attivo: ") + StripExtension(name));
}
