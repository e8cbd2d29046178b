#pragma once

#include "accounts/accountsettings.h"

#include <QDialog>
#include <QPointer>

class FAccount;
class OAuthSignIn;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QUrl;
struct SignInResult;

// " Accesso OAuth2": the provider, its addresses and scope (fixed for a
// preset, typed for Personalizzato), the user's own client id and optional
// client secret; "Accedi..." signs in through the browser while the dialog
// waits, Annulla ending the wait. While it waits, the dialog shows the
// address to take to a browser by hand, with "Copia indirizzo": a browser
// opener may start and show nothing. A sign-in becomes the active account's:
// its refresh token in the keyring or, with the user's consent, in the
// account file, and its access token held for the session.
class SignInDialog : public QDialog {
    Q_OBJECT

public:
    SignInDialog(FAccount &active, QWidget *parent = nullptr);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Fornitore_Change();
    void Accedi_Click();
    void Annulla_Click();
    void SignInFinished(const SignInResult &result);
    // Stores the sign-in as the user allows; false when nothing was stored.
    bool KeepSignIn(const SignInResult &result);
    void SetWaiting(bool waiting);
    // The address to take to a browser, and room for it; the status says
    // so when no browser took it.
    void ShowAddress(const QUrl &address, bool browserOpened);
    void HideAddress();
    OAuthSettings TypedSettings() const;
    QString AccountPath() const;

    FAccount &m_active;
    QComboBox *Fornitore;
    QLineEdit *Autorizzazione;
    QLineEdit *Token;
    QLineEdit *Ambito;
    QLineEdit *ClientId;
    QLineEdit *SegretoClient;
    QLabel *Stato;
    QLineEdit *Indirizzo;
    QPushButton *CopiaIndirizzo;
    QPushButton *Accedi;
    QPushButton *Annulla;
    QPointer<OAuthSignIn> m_signIn;
};

// The Account menu's command: the dialog, filled from the active account's
// OAuth2 settings when it has them, shown modally.
void RunSignInCommand(QWidget *parent, FAccount &active);
