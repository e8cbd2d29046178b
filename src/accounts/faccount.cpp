/*
 * Runs the dialog for the active account and holds which file that account came from, with its
 * settings. LoadDefaultAccount resets the active account to account.cfg before reading, so Setup
 * and Edit share m_activePath and m_activeSettings. Ok_Click saves the boxes through SaveAccount
 * into m_activePath, and adopts the chosen settings only after that save succeeds.
 * HideNamingAccount rewrites the main window's label only when the default account is active.
 */
#include "accounts/faccount.h"

#include "accounts/knownaccounts.h"
#include "accounts/passwordplace.h"
#include "app/filefolders.h"
#include "app/filesearch.h"
#include "accounts/requiredboxes.h"
#include "app/messageboxes.h"
#include "app/modulestate.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

QString DefaultAccountPath()
{
    // AppPath is joined without a separator, so it must end in one for the file to sit inside the
    // program folder.
    return Module().AppPath + QStringLiteral("account.cfg");
}

namespace {
const QString DefaultCaption = QStringLiteral(" Account principale");
}

FAccount::FAccount(QLabel *info, QWidget *parent)
    : AccountDialog(DefaultCaption, QRect(3465, 2835, 4425, 1590), 120, parent),
      Info(info),
      m_activePath(DefaultAccountPath())
{
    setObjectName(QStringLiteral("FAccount"));
    MailHost->setText(QStringLiteral("pop.example.com"));
    HostPort->setText(DefaultPort);
}

FAccount::LoadResult FAccount::LoadDefaultAccount()
{
    const QString path = DefaultAccountToRead();
    // Saved, and its password keyed, as the user's own account.cfg.
    setActive(DefaultAccountPath(), {});
    // A link is reported, not taken for a missing file: saving would refuse it too.
    if (!QFileInfo(path).isSymLink() && !NormalFileExists(path))
        return LoadResult::Missing;
    // The read path and the key path can differ: the file named by DefaultAccountToRead is read,
    // but its keyring password is looked up under DefaultAccountPath, where SaveAccount would
    // store it.
    return ReadAccount(path, DefaultAccountPath(), boxes(), m_activeSettings) ? LoadResult::Read
                                                                               : LoadResult::Unreadable;
}

void FAccount::setActive(const QString &path, const AccountSettings &settings)
{
    m_activePath = path;
    m_activeSettings = settings;
    showSecurity(settings.security);
    emit activeChanged();
}

void FAccount::RunSetupCommand()
{
    switch (LoadDefaultAccount()) {
    case LoadResult::Read:
        break;
    case LoadResult::Missing:
        Login->clear();
        Password->clear();
        break;
    case LoadResult::Unreadable:
        ShowError(this, QStringLiteral("Errore di lettura dell'account..."));
        break;
    }
    // Needed after the read: setActive showed the security of empty settings before ReadAccount
    // filled m_activeSettings.
    showSecurity(m_activeSettings.security);
    setWindowTitle(DefaultCaption);
    exec();
}

void FAccount::RunEditCommand()
{
    // For the default account, Setup reloads account.cfg first, so the boxes show the file rather
    // than what was left in them.
    if (m_activePath == DefaultAccountPath())
        return RunSetupCommand();
    // The boxes are the active account already; OK saves them into its own file.
    showSecurity(m_activeSettings.security);
    setWindowTitle(QStringLiteral(" Account ") + KnownAccountName(m_activePath));
    exec();
}

void FAccount::Ok_Click()
{
    QList<RequiredBox> required = {{Login, QStringLiteral("Inserire il login")}};
    // The password box is required only when KeepsPassword says the account keeps one. The first
    // blank box in the order login, password, host, port gets the error.
    if (KeepsPassword(m_activeSettings))
        required.append({Password, QStringLiteral("Inserire la password")});
    required += {
        {MailHost, QStringLiteral("Inserire il server pop3")},
        {HostPort, QStringLiteral("Inserire la porta del server. Default=110")},
    };
    const bool filled = CheckRequiredBoxes(this, required);
    if (!filled)
        return;
    // Works on a copy: when SaveAccount fails or is cancelled, m_activeSettings keeps its old
    // security and password place, and the dialog stays open.
    AccountSettings chosen = m_activeSettings;
    chosen.security = chosenSecurity();
    // The current secretPlace is passed as the wanted place, so the password stays where it was.
    // If the keyring refuses it, SaveAccount may change chosen.secretPlace to the user's choice.
    if (!SaveAccount(this, m_activePath, boxes(), chosen, chosen.secretPlace))
        return;
    m_activeSettings = chosen;
    HideNamingAccount();
}

void FAccount::Annulla_Click()
{
    HideNamingAccount();
}

void FAccount::HideNamingAccount()
{
    Login->setFocus();
    hide();
    // A named account edited in place is named by the label already.
    if (m_activePath == DefaultAccountPath())
        Info->setText(DefaultAccountInfo);
}
