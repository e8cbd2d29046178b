#pragma once

#include "accounts/knownaccounts.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>

class FAccount;
class QAction;
class QMenu;

// The known accounts in the Account menu: after the menu's own entries, a
// separator and one checkable entry per account (KnownAccounts), the active
// one ticked, Ctrl+1 to Ctrl+9 on the first nine. Made afresh whenever the
// known accounts change (a file comes, goes or is saved in the files folder,
// a remembered file goes), so that the keys always choose what the menu
// shows; the tick follows the active account.
class AccountMenu : public QObject {
    Q_OBJECT
public:
    AccountMenu(QMenu &menu, FAccount &active, QObject *parent = nullptr);

    void Refresh();
    const QList<QAction *> &entries() const { return m_entries; }

signals:
    // The user chose the entry of the account file at path.
    void chosen(const QString &path);

private:
    void Rebuild(const QList<KnownAccount> &known);
    void WatchFiles();

    QMenu &m_menu;
    FAccount &m_active;
    QAction *m_separator = nullptr;
    QList<QAction *> m_entries;
    QList<KnownAccount> m_known;
    QFileSystemWatcher m_files;
};
