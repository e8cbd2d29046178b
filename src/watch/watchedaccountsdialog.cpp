/*
 * Builds a dialog whose list of check boxes is filled anew at each Ask. The constructor lays out
 * the caption, a scroll area holding m_list, and the OK and Annulla buttons. Ask replaces the
 * boxes, one per known account, runs the dialog modally, and maps each ticked box back to a path
 * by its index in m_known.
 */
#include "watch/watchedaccountsdialog.h"

#include "app/plaintooltip.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

WatchedAccountsDialog::WatchedAccountsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FControllati"));
    setWindowTitle(QStringLiteral(" Account controllati"));
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(QStringLiteral("Account controllati in automatico:"), this);
    layout->addWidget(caption);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("Elenco"));
    scroll->setAccessibleName(QStringLiteral("Account controllati"));
    scroll->setWidgetResizable(true);
    m_list = new QWidget(scroll);
    // The layout belongs to m_list and is reached later through m_list->layout().
    new QVBoxLayout(m_list);
    scroll->setWidget(m_list);
    caption->setBuddy(scroll);
    layout->addWidget(scroll);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("Ok"));
    ok->setAccessibleName(QStringLiteral("OK"));
    // The default button makes Enter accept.
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Annulla"));
    cancel->setAccessibleName(QStringLiteral("Annulla"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::optional<QStringList> WatchedAccountsDialog::Ask(const QList<KnownAccount> &known, const QStringList &watched)
{
    // The boxes of an earlier call are deleted, so asking twice does not stack them.
    qDeleteAll(m_boxes);
    m_boxes.clear();
    // The copy keeps each box's index matching its account.
    m_known = known;
    for (const KnownAccount &account : known) {
        // Ampersands are doubled so the label shows them instead of reading them as shortcuts; the
        // accessible name keeps the name as it is.
        auto *box = new QCheckBox(QString(account.name).replace(u'&', QStringLiteral("&&")), m_list);
        box->setAccessibleName(account.name);
        box->setToolTip(PlainToolTip(account.path));
        box->setAccessibleDescription(account.path);
        // Paths in watched that are not among the known accounts are ignored.
        box->setChecked(watched.contains(account.path));
        m_list->layout()->addWidget(box);
        m_boxes << box;
    }
    if (!m_boxes.isEmpty())
        m_boxes.first()->setFocus();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList chosen;
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes.at(i)->isChecked())
            chosen << m_known.at(i).path;
    }
    return chosen;
}
