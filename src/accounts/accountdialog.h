#pragma once

#include "accounts/accountboxes.h"
#include "accounts/accountsettings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

inline const QString DefaultPort = QStringLiteral("110");

// What the two account dialogs share: the labelled login, password, host and
// port rows with OK and CANCEL below them, a fixed frame without minimise or
// maximise, Esc pressing CANCEL, Enter pressing nothing, and every text box
// selecting its whole text when it receives the focus. Places are in twips.
// Below the specified rows (the dialog grows for it) the connection's
// security is chosen; it follows the port in the tab order.
class AccountDialog : public QDialog {
    Q_OBJECT

public:
    AccountBoxes boxes() const;

    Security chosenSecurity() const;
    void showSecurity(Security security);

protected:
    // rowsTop: the top of the login row's text box; the other rows and the
    // buttons follow at fixed distances below it.
    AccountDialog(const QString &caption, const QRect &clientTwips, int rowsTop, QWidget *parent);

    QLabel *addLabel(int index, const QString &text, const QRect &twips);
    QLineEdit *addBox(const QString &name, const QLabel *label, const QRect &twips);

    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QLineEdit *Login;
    QLineEdit *Password;
    QLineEdit *MailHost;
    QLineEdit *HostPort;
    QPushButton *Ok;
    QPushButton *Annulla;
    QComboBox *Sicurezza;

private:
    QPushButton *addButton(const QString &name, const QString &text, const QRect &twips);

    virtual void Ok_Click() = 0;
    virtual void Annulla_Click() = 0;
};
