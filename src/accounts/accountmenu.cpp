#include "accounts/accountmenu.h"

#include "accounts/faccount.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {
constexpr int KeyedEntries = 9;
}

AccountMenu::AccountMenu(QMenu &menu, FAccount &active, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_active(active)
{
    connect(&m_menu, &QMenu::aboutToShow, this, &AccountMenu::Refresh);
    connect(&m_active, &FAccount::activeChanged, this, &AccountMenu::Refresh);
    Rebuild(KnownAccounts());
}

void AccountMenu::Refresh()
{
    const QList<KnownAccount> known = KnownAccounts();
    if (known != m_known) {
        Rebuild(known);
        return;
    }
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_entries.at(i)->setChecked(m_known.at(i).path == m_active.activePath());
}

void AccountMenu::Rebuild(const QList<KnownAccount> &known)
{
    m_known = known;
    // Later: this may run inside one of the entries' own triggered signal.
    for (QAction *old : std::as_const(m_entries)) {
        m_menu.removeAction(old);
        old->deleteLater();
    }
    m_entries.clear();
    if (m_separator) {
        m_menu.removeAction(m_separator);
        m_separator->deleteLater();
    }
    m_separator = m_menu.addSeparator();
    auto *group = new QActionGroup(m_separator);
    for (const KnownAccount &account : known) {
        // An ampersand in a file name is shown, not taken for a mnemonic.
        QAction *entry = m_menu.addAction(QString(account.name).replace(u'&', QStringLiteral("&&")));
        entry->setCheckable(true);
        entry->setChecked(account.path == m_active.activePath());
        entry->setActionGroup(group);
        if (m_entries.size() < KeyedEntries)
            entry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + m_entries.size())));
        // A key pressed with the menu closed chooses what the menu would show now:
        // a file may have gone since it was made.
        const qsizetype place = m_entries.size();
        connect(entry, &QAction::triggered, this, [this, place] {
            Refresh();
            if (place < m_known.size())
                emit chosen(m_known.at(place).path);
        });
        m_entries << entry;
    }
}
