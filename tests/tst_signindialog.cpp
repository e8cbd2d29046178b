/*
 * Each test drives the account's sign-in dialog as a user would and then checks what was stored.
 * init builds a fresh SignInFixture with a running test authorization server and a known password
 * in the active account's password box. It also clears any OAuth secrets and keyring entry already
 * held for the default account path. Callbacks queued on a ModalScript fill in and press the
 * dialog and its message boxes while RunSignInCommand has them open. Afterwards each test inspects
 * the keyring, the bytes of the account file and the active settings. cleanup clears the browser
 * opener that tests install, and drops the fixture.
 */
#include "signin/accesstokens.h"
#include "accounts/accountsettings.h"
#include "accounts/faccount.h"
#include "signin/keyring.h"
#include "signin/oauthsecrets.h"
#include "signin/oauthsignin.h"
#include "signin/pkce.h"
#include "signin/signindialog.h"
#include "app/modulestate.h"
#include "app/texthelpers.h"

#include "agreeingbrowser.h"
#include "authorizationserver.h"
#include "filebytes.h"
#include "httpfetch.h"
#include "modalscript.h"
#include "signinsteps.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
const QString ClientIdMissing = QStringLiteral("Inserire il client id");

// findChild returns null when no line edit has that object name.
QLineEdit *Box(QDialog *dialog, const QString &name)
{
    return dialog->findChild<QLineEdit *>(name);
}

// The label named "Stato" carries the dialog's progress and outcome messages, which the tests
// compare word for word.
QString Status(QDialog *dialog)
{
    return dialog->findChild<QLabel *>("Stato")->text();
}

// click() emits the button's signals before it returns, so the dialog has reacted by the time the
// next step runs.
void Click(QDialog *dialog, const QString &name)
{
    dialog->findChild<QPushButton *>(name)->click();
}
}

// The sign-in dialog of the Account menu, driven as a user would, against the
// test authorization server and a keyring of the test's own.
class SignInDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void presetsFixTheirAddresses();
    void signInKeepsTheRefreshTokenInTheKeyring();
    void theAddressIsShownWhileWaiting_data();
    void theAddressIsShownWhileWaiting();
    void signInThatEndsBadlyStoresNothing_data();
    void signInThatEndsBadlyStoresNothing();
    void refusesToStartWithoutClientId();
    void startsFromTheAccountsLastSignIn();

private:
    QString accountPath() const { return DefaultAccountPath(); }
    void verifyNothingStored();

    // Rebuilt in init and released in cleanup, so no server or account state carries from one test
    // to the next.
    std::unique_ptr<SignInFixture> fixture;
};

void SignInDialogTest::init()
{
    fixture = std::make_unique<SignInFixture>();
    QVERIFY(fixture->folder.isValid());
    QVERIFY2(fixture->server.start(), qPrintable(fixture->server.errorString()));
    fixture->active.boxes().Password->setText("vecchia-password");
    // The account path is the same for every test, so secrets left by an earlier run are removed
    // first; otherwise verifyNothingStored could fail on stale entries.
    ForgetOAuthSecrets(accountPath());
    Keyring::Remove(Keyring::KeyFor(accountPath()));
    // signInThatEndsBadlyStoresNothing lowers this to 1s, which its "time limit" row's message
    // quotes.
    OAuthSignIn::setTimeLimit(10s);
}

void SignInDialogTest::cleanup()
{
    OAuthSignIn::setBrowserOpener({});
    fixture.reset();
}

// A sign-in can leave a trace in three places: the refresh token in the keyring, the account file,
// and OAuth settings on the active account.
void SignInDialogTest::verifyNothingStored()
{
    QCOMPARE(Keyring::Read(RefreshTokenKey(accountPath())).status, Keyring::Status::NotFound);
    QVERIFY(!QFile::exists(accountPath()));
    QVERIFY(!fixture->active.activeSettings().oauth);
}

void SignInDialogTest::presetsFixTheirAddresses()
{
    SignInDialog dialog(fixture->active);
    auto *provider = dialog.findChild<QComboBox *>("Fornitore");
    QCOMPARE(provider->currentText(), QString("Google"));
    QVERIFY(Box(&dialog, "ClientId")->text().isEmpty());
    QCOMPARE(Box(&dialog, "SegretoClient")->echoMode(), QLineEdit::Password);
    QCOMPARE(Box(&dialog, "Autorizzazione")->text(), QString("https://accounts.google.com/o/oauth2/v2/auth"));
    QCOMPARE(Box(&dialog, "Ambito")->text(), QString("https://mail.google.com/"));
    QVERIFY(Box(&dialog, "Token")->isReadOnly());

    // Choosing a preset rewrites its addresses and scope, while the token address stays read-only.
    provider->setCurrentIndex(provider->findText("Microsoft"));
    QCOMPARE(Box(&dialog, "Token")->text(), QString("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
    QCOMPARE(Box(&dialog, "Ambito")->text(), QString("https://outlook.office.com/POP.AccessAsUser.All offline_access"));

    // Only the custom entry lets the user edit the three addresses.
    provider->setCurrentIndex(provider->findText("Personalizzato"));
    for (const QString &name : {"Autorizzazione", "Token", "Ambito"})
        QVERIFY(!Box(&dialog, name)->isReadOnly());
}

void SignInDialogTest::signInKeepsTheRefreshTokenInTheKeyring()
{
    // It is never referenced again: it only has to exist while the dialog runs.
    AgreeingBrowser browser;
    ModalScript script;
    script.onDialog([this](QDialog *dialog) {
        FillSignInDialog(dialog, fixture->server, AuthorizationServer::confidentialClient());
        Box(dialog, "SegretoClient")->setText(AuthorizationServer::confidentialSecret());
        // This is a guard, longer than the 10s limit, so that a stalled sign-in rejects the dialog
        // instead of hanging the test.
        QTimer::singleShot(15000, dialog, &QDialog::reject);
        Click(dialog, "Accedi");
        // Straight after the press the dialog shows it is waiting and disables Accedi, so a second
        // press cannot start a second sign-in.
        QVERIFY(Status(dialog).startsWith("In attesa"));
        QVERIFY(!dialog->findChild<QPushButton *>("Accedi")->isEnabled());
    });
    RunSignInCommand(nullptr, fixture->active);
    QVERIFY2(script.boxTexts().isEmpty(), qPrintable(script.boxTexts().join('\n')));
    QVERIFY(script.unexpected().isEmpty());

    const Keyring::Answer refresh = Keyring::Read(RefreshTokenKey(accountPath()));
    QCOMPARE(refresh.status, Keyring::Status::Done);
    QCOMPARE(Keyring::Read(ClientSecretKey(accountPath())).password, AuthorizationServer::confidentialSecret());
    // The password follows the tokens into the keyring; the file keeps no secret.
    QCOMPARE(Keyring::Read(Keyring::KeyFor(accountPath())).password, QString("vecchia-password"));
    const QByteArray file = ReadBytes(accountPath());
    // The file's bytes must hold neither the refresh token nor the password; both live only in the
    // keyring.
    QVERIFY(!file.contains(refresh.password.toUtf8()));
    QVERIFY(!file.contains("vecchia-password"));
    const AccountSettings saved = SettingsInFile(accountPath());
    QCOMPARE(saved.secretPlace, SecretPlace::Keyring);
    QVERIFY(saved.oauth);
    QCOMPARE(saved.oauth->provider, QString("custom"));
    QCOMPARE(saved.oauth->clientId, AuthorizationServer::confidentialClient());
    QCOMPARE(saved.oauth->tokenUrl, fixture->server.tokenUrl().toString());

    QCOMPARE(fixture->active.activePath(), accountPath());
    QVERIFY(fixture->active.activeSettings().oauth);
    QCOMPARE(fixture->active.activeSettings().secretPlace, SecretPlace::Keyring);
    // The access token of the sign-in serves the session without another request.
    const AccessTokenResult current = CurrentAccessToken(accountPath(), fixture->active.activeSettings());
    QCOMPARE(current.outcome, AccessTokenResult::Outcome::Ok);
    QVERIFY(!current.token.isEmpty());
    // Only one "tokens" outcome is logged at /token, so the current token came from the sign-in's
    // own exchange.
    QCOMPARE(fixture->server.outcomes("/token"), QStringList{"tokens"});
    // And the stored refresh token, with the stored secret, buys the next one.
    const AccessTokenResult renewed = RenewAccessToken(accountPath(), fixture->active.activeSettings());
    QCOMPARE(renewed.outcome, AccessTokenResult::Outcome::Ok);
    // The renewal is a fresh request, so it yields a token different from the sign-in's.
    QVERIFY(renewed.token != current.token);
}

void SignInDialogTest::theAddressIsShownWhileWaiting_data()
{
    QTest::addColumn<bool>("standIn");
    QTest::addColumn<QString>("status");
    // The program knows: it says so.
    QTest::newRow("no browser") << false << "Browser non aperto: apri questo indirizzo in un browser.";
    // xdg-open with no browser behind it exits 0 and opens nothing: the program cannot tell.
    QTest::newRow("xdg-open that opens nothing") << true
                                                 << "In attesa dell'accesso nel browser... (Annulla per interrompere)";
}

// The address can be copied while the dialog waits, and taken to a browser by
// hand it completes the sign-in.
void SignInDialogTest::theAddressIsShownWhileWaiting()
{
    QFETCH(bool, standIn);
    QFETCH(QString, status);
    QList<QUrl> asked;
    QTemporaryDir bin;
    const QString standInUrl = bin.filePath("xdg-open.url");
    if (standIn) {
        const QString script = bin.filePath("xdg-open");
        // $0 is the script's own path, so it writes the URL to bin/xdg-open.tmp and renames it to
        // xdg-open.url, which equals standInUrl. The rename makes the file appear whole.
        QVERIFY(WriteBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.url\"\n"));
        // Owner-execute is needed for startDetached to run the script directly.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // As Qt's desktop services do on X11 and Wayland (the offscreen platform opens nothing):
        // xdg-open started is a browser opened.
        OAuthSignIn::setBrowserOpener([script](const QUrl &url) {
            return QProcess::startDetached(script, {url.toString(QUrl::FullyEncoded)});
        });
    } else {
        // Returning false tells the program that no browser opened; the URL is kept so the test
        // can compare it with the copied one.
        OAuthSignIn::setBrowserOpener([&asked](const QUrl &url) {
            asked << url;
            return false;
        });
    }
    QString shownStatus;
    QString copied;
    int grownBy = 0;
    ModalScript script;
    script.onDialog([&](QDialog *dialog) {
        FillSignInDialog(dialog, fixture->server, AuthorizationServer::confidentialClient());
        Box(dialog, "SegretoClient")->setText(AuthorizationServer::confidentialSecret());
        QTimer::singleShot(15000, dialog, &QDialog::reject);
        // The address stays hidden until Accedi is pressed; showing it grows the dialog, which
        // grownBy measures.
        QVERIFY(!Box(dialog, "Indirizzo")->isVisible());
        const int height = dialog->height();
        Click(dialog, "Accedi");
        QTRY_VERIFY(Box(dialog, "Indirizzo")->isVisible());
        QVERIFY(dialog->findChild<QPushButton *>("CopiaIndirizzo")->isVisible());
        if (standIn) {
            QTRY_VERIFY(QFile::exists(standInUrl));
            asked << QUrl(QString::fromUtf8(ReadBytes(standInUrl)));
        }
        shownStatus = Status(dialog);
        grownBy = dialog->height() - height;
        // Clearing first ensures that the copied text comes from the button and not from an
        // earlier test.
        QApplication::clipboard()->clear();
        Click(dialog, "CopiaIndirizzo");
        copied = QApplication::clipboard()->text();
        QVERIFY(!Box(dialog, "Indirizzo")->accessibleName().isEmpty());
        // Taking the copied address through by hand must finish the sign-in, which the stored
        // refresh token checked below confirms.
        AgreeingBrowser::visit(QUrl(copied));
    });
    RunSignInCommand(nullptr, fixture->active);
    QVERIFY2(script.boxTexts().isEmpty(), qPrintable(script.boxTexts().join('\n')));
    QCOMPARE(shownStatus, status);
    QVERIFY(grownBy > 0);
    QCOMPARE(asked.size(), 1);
    // The opener was asked exactly once, and with the very address the button copied.
    QCOMPARE(QUrl(copied), asked.first());
    QCOMPARE(Keyring::Read(RefreshTokenKey(accountPath())).status, Keyring::Status::Done);
}

void SignInDialogTest::signInThatEndsBadlyStoresNothing_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("browserAgrees");
    QTest::addColumn<bool>("challengeSwapped");
    QTest::addColumn<bool>("cancelled");
    // box is matched as a prefix of the single error box's text.
    QTest::addColumn<QString>("box"); // the start of the error box, empty for none
    QTest::addColumn<QString>("status");
    QTest::newRow("Annulla while waiting") << AuthorizationServer::publicClient() << false << false << true << ""
                                           << "Accesso annullato.";
    QTest::newRow("time limit") << AuthorizationServer::publicClient() << false << false << false
                                << QString::fromUtf8("Errore, l'accesso non si è concluso entro 1 secondo...")
                                << "Accesso non riuscito.";
    QTest::newRow("client the server does not know")
        << "forged" << true << false << false << QString::fromUtf8("Errore, l'accesso non si è concluso")
        << "Accesso non riuscito.";
    QTest::newRow("PKCE challenge swapped on the way")
        << AuthorizationServer::publicClient() << true << true << false
        << "Errore, il server dei token ha rifiutato l'accesso...\nHTTP 400, invalid_grant" << "Accesso non riuscito.";
}

void SignInDialogTest::signInThatEndsBadlyStoresNothing()
{
    QFETCH(QString, client);
    QFETCH(bool, browserAgrees);
    QFETCH(bool, challengeSwapped);
    QFETCH(bool, cancelled);
    QFETCH(QString, box);
    QFETCH(QString, status);
    OAuthSignIn::setTimeLimit(1s);
    std::unique_ptr<AgreeingBrowser> browser;
    if (browserAgrees) {
        // When challengeSwapped is set, the browser replaces code_challenge with one from a new
        // verifier, so the verifier sent at the token exchange no longer matches. The row expects
        // HTTP 400, invalid_grant. Otherwise an empty std::function is passed.
        browser = std::make_unique<AgreeingBrowser>(challengeSwapped ? [](const QUrl &url) {
            QUrlQuery fields(url);
            fields.removeAllQueryItems("code_challenge");
            fields.addQueryItem("code_challenge", PkceChallenge(NewPkceVerifier()));
            QUrl swapped = url;
            swapped.setQuery(fields);
            return swapped;
        } : std::function<QUrl(const QUrl &)>());
    } else {
        // The opener reports success but nothing visits the address, so only Annulla or the time
        // limit end the wait.
        OAuthSignIn::setBrowserOpener([](const QUrl &) { return true; });
    }
    QString statusSeen;
    // This reads the final status, then presses Annulla to close the dialog once the sign-in has
    // ended.
    const auto closeSeeingStatus = [&statusSeen](QDialog *dialog) {
        statusSeen = Status(dialog);
        Click(dialog, "Annulla");
    };
    ModalScript script;
    script.onDialog([this, client, cancelled, closeSeeingStatus](QDialog *dialog) {
        FillSignInDialog(dialog, fixture->server, client);
        QTimer::singleShot(15000, dialog, &QDialog::reject);
        Click(dialog, "Accedi");
        // The first Annulla stops the waiting sign-in. The second, after the 100 ms in which the
        // sign-in reports its end, closes the dialog showing "Accesso annullato."
        if (cancelled) {
            Click(dialog, "Annulla");
            // The sign-in tells its end from the event loop.
            QTest::qWait(100);
            closeSeeingStatus(dialog);
        }
    });
    // Steps are queued in the order they must meet the windows: the dialog, then any error box,
    // then the dialog again to read its status.
    if (!box.isEmpty())
        script.pressInBox(QMessageBox::Ok);
    if (!cancelled)
        script.onDialog(closeSeeingStatus);
    RunSignInCommand(nullptr, fixture->active);

    QVERIFY(script.finished());
    QCOMPARE(script.boxTexts().size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QVERIFY2(script.boxTexts().constFirst().startsWith(box), qPrintable(script.boxTexts().constFirst()));
    QCOMPARE(statusSeen, status);
    verifyNothingStored();
    // The token endpoint never reached its "tokens" outcome, so no token was ever issued.
    QVERIFY(!fixture->server.outcomes("/token").contains("tokens"));
}

void SignInDialogTest::refusesToStartWithoutClientId()
{
    bool opened = false;
    // The assignment's value is returned, so opening counts as a success, but the test expects the
    // opener never to be called.
    OAuthSignIn::setBrowserOpener([&opened](const QUrl &) { return opened = true; });
    bool clientIdFocused = false;
    ModalScript script;
    // Enter in a box presses Accedi.
    script.onDialog([](QDialog *dialog) { QTest::keyClick(Box(dialog, "ClientId"), Qt::Key_Return); })
        .pressInBox(QMessageBox::Ok)
        .onDialog([&clientIdFocused](QDialog *dialog) {
            // After the error box is dismissed, the focus must be back on the empty ClientId box.
            clientIdFocused = dialog->focusWidget() == Box(dialog, "ClientId");
            Click(dialog, "Annulla");
        });
    RunSignInCommand(nullptr, fixture->active);

    QCOMPARE(script.boxTexts(), QStringList{ClientIdMissing});
    QVERIFY(clientIdFocused);
    QVERIFY(!opened);
    verifyNothingStored();
}

void SignInDialogTest::startsFromTheAccountsLastSignIn()
{
    AccountSettings settings;
    settings.secretPlace = SecretPlace::Keyring;
    settings.oauth = OAuthSettings{"microsoft", "https://elsewhere.example/a", "https://elsewhere.example/t",
                                   "other", "mio-client", "segreto", ""};
    // These become the active account's settings, which the dialog reads when it is built.
    fixture->active.setActive(accountPath(), settings);
    SignInDialog dialog(fixture->active);
    QCOMPARE(dialog.findChild<QComboBox *>("Fornitore")->currentText(), QString("Microsoft"));
    QCOMPARE(Box(&dialog, "ClientId")->text(), QString("mio-client"));
    // The preset's own addresses, whatever the file said; no secret shown.
    QCOMPARE(Box(&dialog, "Autorizzazione")->text(),
             QString("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"));
    QVERIFY(Box(&dialog, "SegretoClient")->text().isEmpty());
}

QTEST_MAIN(SignInDialogTest)
#include "tst_signindialog.moc"
