#pragma once

#include "accounts/accountdialog.h"
#include "accounts/accountsettings.h"

class QLabel;

inline const QString DefaultAccountInfo = QStringLiteral(" Account attivo: default (principale)");

// account.cfg in the program folder.
QString DefaultAccountPath();

// The active-account dialog. Its four boxes are the active account for as
// long as the program runs; OK saves them into the active account's file
// (the default account's after Setup).
class FAccount : public AccountDialog {
    Q_OBJECT

public:
    enum class LoadResult { Read, Missing, Unreadable };

    // info: the main window's label that names the active account.
    explicit FAccount(QLabel *info, QWidget *parent = nullptr);

    // Reads account.cfg into the boxes when it is a normal file; shows nothing.
    // A symbolic link in its place, even a dangling one, is Unreadable.
    LoadResult LoadDefaultAccount();

    // Reloads the default account (or empties login and password when there
    // is none), then shows the dialog modally until it hides.
    void RunSetupCommand();
    // Shows the dialog with the active account, whichever it is; OK saves it
    // into that account's own file. For the default account, RunSetupCommand.
    void RunEditCommand();

    // The file the active account came from (account.cfg until another is
    // selected) and what it says besides the four boxes.
    const QString &activePath() const { return m_activePath; }
    AccountSettings &activeSettings() { return m_activeSettings; }
    void setActive(const QString &path, const AccountSettings &settings);

signals:
    // Another account file became the active one, or the same one was read again.
    void activeChanged();

private:
    void Ok_Click() override;
    void Annulla_Click() override;
    void HideNamingAccount();

    QLabel *Info;
    QString m_activePath;
    AccountSettings m_activeSettings;
};
