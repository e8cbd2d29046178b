#pragma once

#include "accounts/accountdialog.h"

// The new-account dialog: saves a named account as <program folder><name>.tlbx,
// refusing a name that would lead into another folder.
// Account selection also uses its boxes, hidden, as a scratch record.
class FNew : public AccountDialog {
    Q_OBJECT

public:
    explicit FNew(QWidget *parent = nullptr);

    QLineEdit *mnemonic() const;

    // Empties the name, login, password and host and puts the default port back.
    void ClearRecord();

    // ClearRecord, then shows the dialog modally until it hides.
    void RunNewCommand();

private:
    void Ok_Click() override;
    void Annulla_Click() override;

    QLineEdit *Mnemonic;
};
