#pragma once

#include "accounts/knownaccounts.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <optional>

class QCheckBox;
class QPushButton;

// " Account controllati": the known accounts, each with a check box that
// says whether the watch looks into it; OK (Enter) and Annulla (Esc).
class WatchedAccountsDialog : public QDialog {
    Q_OBJECT

public:
    explicit WatchedAccountsDialog(QWidget *parent = nullptr);

    // Shows the dialog modally, the accounts whose paths are in watched
    // ticked: the paths ticked when OK closed it, nothing after Annulla.
    std::optional<QStringList> Ask(const QList<KnownAccount> &known, const QStringList &watched);

private:
    QWidget *m_list;
    QList<QCheckBox *> m_boxes;
    QList<KnownAccount> m_known;
};
