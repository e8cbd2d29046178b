/*
 * Runs the OAuth2 sign-in dialog: fields filled from the active account or a provider preset, the
 * typed settings and account file checked before any browser opens, then one OAuthSignIn whose
 * signals drive the waiting state. While m_signIn is set the editing controls are disabled, and
 * Annulla or closing cancels that sign-in. Its finished signal is where it is released. A granted
 * result is stored by KeepSignIn, keyring first and file only with the user's consent, and only a
 * stored one closes the dialog with accept.
 */
#include "signin/signindialog.h"

#include "signin/accesstokens.h"
#include "accounts/accountfile.h"
#include "accounts/faccount.h"
#include "signin/oauthproviders.h"
#include "signin/oauthsecrets.h"
#include "signin/oauthsignin.h"
#include "accounts/passwordplace.h"
#include "app/fixeddialog.h"
#include "app/messageboxes.h"
#include "app/texthelpers.h"
#include "app/twips.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {
const QString WarningTitle = QStringLiteral(" Attenzione");
constexpr int ButtonsTop = 2640;
// The address row, shown while the sign-in waits, sits where the buttons
// were; they move down.
constexpr int AddressRowHeight = 480;

// Rows lie 360 twips apart from 120: row 2 puts its box at top 840 and its label 60 lower, at 900.
QLineEdit *Row(QWidget *parent, int row, const QString &name, const QString &label)
{
    const int top = 120 + row * 360;
    (new QLabel(label, parent))->setGeometry(TwipsRect(120, top + 60, 1395, 255));
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setAccessibleName(label);
    box->setGeometry(TwipsRect(1560, top, 4935, 315));
    return box;
}

// autoDefault is off so that only Accedi, made default in the constructor, answers Enter.
QPushButton *Button(QWidget *parent, const QString &name, const QString &text, int left)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(TwipsRect(left, ButtonsTop, 1035, 375));
    button->setAutoDefault(false);
    return button;
}
} // namespace

SignInDialog::SignInDialog(FAccount &active, QWidget *parent)
    : QDialog(parent),
      m_active(active)
{
    setObjectName(QStringLiteral("FAccesso"));
    MakeFixedDialog(*this, QStringLiteral(" Accesso OAuth2"), TwipsRect(2800, 2400, 6615, 3135));

    (new QLabel(QStringLiteral("Fornitore"), this))->setGeometry(TwipsRect(120, 180, 1395, 255));
    Fornitore = new QComboBox(this);
    Fornitore->setObjectName(QStringLiteral("Fornitore"));
    Fornitore->setAccessibleName(QStringLiteral("Fornitore"));
    Fornitore->setGeometry(TwipsRect(1560, 120, 2400, 315));
    // Each item's data is the provider key, which Fornitore_Change and TypedSettings read back.
    for (const OAuthProvider &provider : OAuthProviders())
        Fornitore->addItem(provider.name, provider.key);
    Autorizzazione = Row(this, 1, QStringLiteral("Autorizzazione"), QStringLiteral("Autorizzazione"));
    Token = Row(this, 2, QStringLiteral("Token"), QStringLiteral("Token"));
    Ambito = Row(this, 3, QStringLiteral("Ambito"), QStringLiteral("Ambito"));
    ClientId = Row(this, 4, QStringLiteral("ClientId"), QStringLiteral("Client id"));
    SegretoClient = Row(this, 5, QStringLiteral("SegretoClient"), QStringLiteral("Segreto client"));
    SegretoClient->setEchoMode(QLineEdit::Password);
    // Asterisks, as in the password box of the account dialogs.
    SegretoClient->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    SegretoClient->setPlaceholderText(QStringLiteral("facoltativo"));
    Stato = new QLabel(this);
    Stato->setObjectName(QStringLiteral("Stato"));
    Stato->setAccessibleName(QStringLiteral("Stato dell'accesso"));
    Stato->setGeometry(TwipsRect(120, 2280, 6375, 255));
    Indirizzo = new QLineEdit(this);
    Indirizzo->setObjectName(QStringLiteral("Indirizzo"));
    Indirizzo->setAccessibleName(QStringLiteral("Indirizzo da aprire nel browser"));
    Indirizzo->setReadOnly(true);
    Indirizzo->setGeometry(TwipsRect(120, ButtonsTop, 4800, 315));
    Indirizzo->hide();
    CopiaIndirizzo = new QPushButton(QStringLiteral("Copia indirizzo"), this);
    CopiaIndirizzo->setObjectName(QStringLiteral("CopiaIndirizzo"));
    CopiaIndirizzo->setGeometry(TwipsRect(5040, ButtonsTop - 30, 1455, 375));
    CopiaIndirizzo->setAutoDefault(false);
    CopiaIndirizzo->hide();
    connect(CopiaIndirizzo, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(Indirizzo->text()); });
    Accedi = Button(this, QStringLiteral("Accedi"), QStringLiteral("Accedi..."), 4320);
    Annulla = Button(this, QStringLiteral("Annulla"), QStringLiteral("Annulla"), 5460);
    connect(Fornitore, &QComboBox::currentIndexChanged, this, &SignInDialog::Fornitore_Change);
    // A dialog of the desktop's kind: Enter presses Accedi, Esc cancels.
    Accedi->setDefault(true);
    connect(Accedi, &QPushButton::clicked, this, &SignInDialog::Accedi_Click);
    connect(Annulla, &QPushButton::clicked, this, &SignInDialog::Annulla_Click);

    // A new sign-in starts from the account's last one, its secret left out; Google otherwise.
    const std::optional<OAuthSettings> &known = active.activeSettings().oauth;
    if (known) {
        Autorizzazione->setText(known->authorizeUrl);
        Token->setText(known->tokenUrl);
        Ambito->setText(known->scope);
        ClientId->setText(known->clientId);
    }
    // A saved account selects its provider's item, so for a preset the saved addresses and scope
    // are replaced by the preset's in Fornitore_Change; only a custom provider keeps them.
    Fornitore->setCurrentIndex(known ? Fornitore->findData(OAuthProviderFor(known->provider).key) : 0);
    // Called by hand as well: setting index 0 on a box already at 0 emits no change, and the
    // preset fields would stay empty.
    Fornitore_Change();
}

void SignInDialog::Fornitore_Change()
{
    // Preset fields are read-only, so TypedSettings returns exactly the preset's addresses and
    // scope.
    const OAuthProvider &provider = OAuthProviderFor(Fornitore->currentData().toString());
    for (QLineEdit *box : {Autorizzazione, Token, Ambito})
        box->setReadOnly(!provider.isCustom());
    // A custom provider keeps what was typed.
    if (!provider.isCustom()) {
        Autorizzazione->setText(provider.authorizeUrl);
        Token->setText(provider.tokenUrl);
        Ambito->setText(provider.scope);
    }
}

// Every field but the client secret is trimmed; the secret is taken exactly as typed.
OAuthSettings SignInDialog::TypedSettings() const
{
    OAuthSettings oauth;
    oauth.provider = Fornitore->currentData().toString();
    oauth.authorizeUrl = TrimBlanks(Autorizzazione->text());
    oauth.tokenUrl = TrimBlanks(Token->text());
    oauth.scope = TrimBlanks(Ambito->text());
    oauth.clientId = TrimBlanks(ClientId->text());
    oauth.clientSecret = SegretoClient->text();
    return oauth;
}

QString SignInDialog::AccountPath() const
{
    // An account never saved has an empty path, and the default account path is used instead.
    return m_active.activePath().isEmpty() ? DefaultAccountPath() : m_active.activePath();
}

void SignInDialog::Accedi_Click()
{
    const OAuthSettings oauth = TypedSettings();
    const QString problem = OAuthSignIn::settingsProblem(oauth);
    if (!problem.isEmpty()) {
        // Focus then goes to the client id when it is empty or the provider is a preset, otherwise
        // to the custom authorization address.
        ShowError(this, problem);
        // Only a custom provider's addresses can be wrong.
        (oauth.clientId.isEmpty() || !OAuthProviderFor(oauth.provider).isCustom() ? ClientId : Autorizzazione)
            ->setFocus();
        return;
    }
    // Told before the browser, not after: the account file must be able to
    // keep what was typed (the secrets are checked once their place is known).
    AccountSettings settings = m_active.activeSettings();
    settings.oauth = oauth;
    // Checked with the keyring as the secret's place, the one KeepSignIn tries first.
    settings.secretPlace = SecretPlace::Keyring;
    if (!AccountFileStorable(this, m_active.boxes(), settings))
        return;
    // Parented to the dialog and held in a QPointer, so m_signIn reads null rather than dangling
    // once the object is destroyed.
    m_signIn = new OAuthSignIn(oauth, this);
    connect(m_signIn, &OAuthSignIn::finished, this, &SignInDialog::SignInFinished);
    connect(m_signIn, &OAuthSignIn::waitingAt, this, &SignInDialog::ShowAddress);
    // Set before start: should finished come from within start, SignInFinished's SetWaiting(false)
    // runs last and the dialog is not left disabled.
    SetWaiting(true);
    m_signIn->start();
}

void SignInDialog::Annulla_Click()
{
    // While a sign-in waits, Annulla only cancels it; the dialog stays open to show the outcome,
    // and the next Annulla closes it.
    if (m_signIn)
        m_signIn->cancel();
    else
        reject();
}

void SignInDialog::reject()
{
    // Closing the window also ends the wait: the reply port goes with it.
    if (m_signIn)
        m_signIn->cancel();
    QDialog::reject();
}

void SignInDialog::keyPressEvent(QKeyEvent *event)
{
    // Esc is routed to Annulla instead of QDialog's handling, which would reject and close even
    // while a sign-in waits.
    if (event->matches(QKeySequence::Cancel)) {
        Annulla->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SignInDialog::SetWaiting(bool waiting)
{
    // Annulla stays enabled to end the wait; the fields are frozen because KeepSignIn reads
    // TypedSettings again and must get what Accedi checked.
    for (QWidget *control : std::initializer_list<QWidget *>{Fornitore, Autorizzazione, Token, Ambito, ClientId,
                                                             SegretoClient, Accedi})
        control->setEnabled(!waiting);
    Stato->setText(waiting ? QString::fromUtf8("In attesa dell'accesso nel browser... (Annulla per interrompere)")
                           : QString());
}

void SignInDialog::ShowAddress(const QUrl &address, bool browserOpened)
{
    if (!browserOpened)
        Stato->setText(QStringLiteral("Browser non aperto: apri questo indirizzo in un browser."));
    Indirizzo->setText(address.toString(QUrl::FullyEncoded));
    // Back to the start, so the box shows the beginning of a long address.
    Indirizzo->setCursorPosition(0);
    // Repeated calls only refresh the text: the buttons and dialog grow once, and HideAddress
    // undoes exactly that one shift.
    if (Indirizzo->isVisible())
        return;
    Indirizzo->show();
    CopiaIndirizzo->show();
    const int shift = TwipsRect(0, 0, 0, AddressRowHeight).height();
    for (QPushButton *button : {Accedi, Annulla})
        button->move(button->x(), button->y() + shift);
    setFixedSize(width(), height() + shift);
    CopiaIndirizzo->setFocus();
}

void SignInDialog::HideAddress()
{
    if (!Indirizzo->isVisible())
        return;
    Indirizzo->hide();
    CopiaIndirizzo->hide();
    const int shift = TwipsRect(0, 0, 0, AddressRowHeight).height();
    for (QPushButton *button : {Accedi, Annulla})
        button->move(button->x(), button->y() - shift);
    setFixedSize(width(), height() - shift);
}

void SignInDialog::SignInFinished(const SignInResult &result)
{
    // deleteLater, not delete: this runs inside the sign-in's own finished signal.
    m_signIn->deleteLater();
    m_signIn = nullptr;
    HideAddress();
    SetWaiting(false);
    switch (result.outcome) {
    case SignInResult::Outcome::Cancelled:
        Stato->setText(QStringLiteral("Accesso annullato."));
        return;
    case SignInResult::Outcome::Failed:
    case SignInResult::Outcome::TimedOut:
        Stato->setText(QStringLiteral("Accesso non riuscito."));
        ShowError(this, result.error);
        return;
    case SignInResult::Outcome::Granted:
        break;
    }
    // Only a stored sign-in closes the dialog; otherwise it stays open, enabled, for another try.
    if (KeepSignIn(result)) {
        accept();
        return;
    }
    Stato->setText(QStringLiteral("Accesso non salvato."));
}

bool SignInDialog::KeepSignIn(const SignInResult &result)
{
    const QString path = AccountPath();
    AccountSettings settings = m_active.activeSettings();
    settings.oauth = TypedSettings();
    settings.oauth->refreshToken = result.refreshToken;
    SecretPlace wanted = SecretPlace::Keyring;
    // The refresh token goes to the keyring under the account's path; only a Done answer counts as
    // kept.
    const Keyring::Answer kept = KeepOAuthSecrets(path, *settings.oauth);
    if (kept.status != Keyring::Status::Done) {
        const bool toFile = AskQuestion(
            this,
            QString::fromUtf8("Il portachiavi non è disponibile: l'accesso non vi è stato conservato.\n"
                              "Motivo: %1\n\n"
                              "Conservarlo nel file dell'account? Il token di rinnovo vi resterebbe in chiaro: "
                              "chiunque legga i file di questo utente potrebbe leggerne la posta.")
                .arg(kept.error),
            WarningTitle);
        if (!toFile)
            return false;
        wanted = SecretPlace::File;
    }
    // When the save fails, a keyring entry already written is forgotten, so no token stays behind
    // for a sign-in that was not saved.
    if (!SaveAccount(this, path, m_active.boxes(), settings, wanted)) {
        if (wanted == SecretPlace::Keyring)
            ForgetOAuthSecrets(path);
        return false;
    }
    // Only after a successful save does the sign-in become the active account's, under the path it
    // was saved to.
    m_active.setActive(path, settings);
    HoldAccessToken(path, result.accessToken, result.expiry);
    return true;
}

void RunSignInCommand(QWidget *parent, FAccount &active)
{
    SignInDialog dialog(active, parent);
    // exec returns only once the dialog closes; a sign-in still waiting is cancelled by reject.
    dialog.exec();
}
