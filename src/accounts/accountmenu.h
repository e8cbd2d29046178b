#pragma once

#include <QList>
#include <QObject>

class FAccount;
class QAction;
class QMenu;

// The known accounts in the Account menu: after the menu's own entries, a
// separator and one checkable entry per account (KnownAccounts), the active
// one ticked, Ctrl+1 to Ctrl+9 on the first nine. Made afresh whenever the
// menu opens and whenever another account becomes active.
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
    QMenu &m_menu;
    FAccount &m_active;
    QAction *m_separator = nullptr;
    QList<QAction *> m_entries;
};
