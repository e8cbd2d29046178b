#pragma once

#include "accounts/knownaccounts.h"

#include <QList>
#include <QObject>

class FAccount;
class QAction;
class QMenu;

// The known accounts in the Account menu: after the menu's own entries, a
// separator and one checkable entry per account (KnownAccounts), the active
// one ticked, Ctrl+1 to Ctrl+9 on the first nine. Made afresh when the menu
// opens, another account becomes active, the program saves an account, and
// before an entry acts, so that the keys always choose what the menu shows.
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

    QMenu &m_menu;
    FAccount &m_active;
    QAction *m_separator = nullptr;
    QList<QAction *> m_entries;
    QList<KnownAccount> m_known;
};
