/*
 * Checks sign-in when no keyring is available. A scripted modal fills the sign-in dialog against
 * the fixture's authorization server and clicks its sign-in button. A single warning box is then
 * answered Yes or No, depending on the data row. On No, the dialog is handled again: its status
 * label is read and it is cancelled, and nothing may be saved. On Yes, the account file must hold
 * the refresh token, and a renewal must write a different token back into that file.
 */
#include "signin/accesstokens.h"
#include "accounts/accountsettings.h"
#include "accounts/faccount.h"
#include "signin/oauthsignin.h"
#include "signin/signindialog.h"
#include "app/modulestate.h"
#include "app/texthelpers.h"

#include "agreeingbrowser.h"
#include "authorizationserver.h"
#include "filebytes.h"
#include "modalscript.h"
#include "signinsteps.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A sign-in on a desktop without a keyring: the refresh token goes into the
// account file only when the user agrees, after a clear warning.
class SignInWithoutKeyringTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileOnlyWithConsent_data();
    void fileOnlyWithConsent();

private:
    std::unique_ptr<SignInFixture> fixture;
};

void SignInWithoutKeyringTest::init()
{
    // A new fixture for each row gives every answer its own folder and a freshly started server; a
    // failed QVERIFY here fails that row before it runs.
    fixture = std::make_unique<SignInFixture>();
    QVERIFY(fixture->folder.isValid());
    QVERIFY2(fixture->server.start(), qPrintable(fixture->server.errorString()));
}

void SignInWithoutKeyringTest::cleanup()
{
    fixture.reset();
}

void SignInWithoutKeyringTest::fileOnlyWithConsent_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("Sì") << QMessageBox::Yes;
    QTest::newRow("No") << QMessageBox::No;
}

void SignInWithoutKeyringTest::fileOnlyWithConsent()
{
    QFETCH(QMessageBox::StandardButton, answer);
    AgreeingBrowser browser;
    QString statusSeen;
    ModalScript script;
    script.onDialog([this](QDialog *dialog) {
        FillSignInDialog(dialog, fixture->server);
        // Bounds the wait: if the sign-in has not ended within 15 seconds, the dialog is rejected,
        // so the script ends instead of blocking the test.
        QTimer::singleShot(15000, dialog, &QDialog::reject);
        dialog->findChild<QPushButton *>("Accedi")->click();
    });
    // Steps are registered in the order the modals appear: the sign-in dialog, the warning box,
    // and only on No the dialog a second time.
    script.pressInBox(answer);
    if (answer == QMessageBox::No) {
        script.onDialog([&statusSeen](QDialog *dialog) {
            statusSeen = dialog->findChild<QLabel *>("Stato")->text();
            dialog->findChild<QPushButton *>("Annulla")->click();
        });
    }
    RunSignInCommand(nullptr, fixture->active);

    QVERIFY(script.finished());
    // Exactly one box in both rows, so the warning is asked before any saving, whatever the
    // answer.
    QCOMPARE(script.boxes().size(), 1);
    const ModalScript::SeenBox &question = script.boxes().constFirst();
    QCOMPARE(question.title, QString(" Attenzione"));
    QVERIFY2(question.text.startsWith(QString::fromUtf8("Il portachiavi non è disponibile")), qPrintable(question.text));
    QVERIFY(question.text.contains(QStringLiteral("chiunque legga i file di questo utente")));

    if (answer == QMessageBox::No) {
        QCOMPARE(statusSeen, QString("Accesso non salvato."));
        // Refusing leaves neither an account file on disk nor OAuth settings in memory.
        QVERIFY(!QFile::exists(DefaultAccountPath()));
        QVERIFY(!fixture->active.activeSettings().oauth);
        return;
    }
    const AccountSettings saved = SettingsInFile(DefaultAccountPath());
    QCOMPARE(saved.secretPlace, SecretPlace::File);
    QVERIFY(saved.oauth);
    QVERIFY(saved.oauth->refreshToken.size() >= 32);
    // The token kept in memory and the token in the file must be the same string.
    QCOMPARE(fixture->active.activeSettings().oauth->refreshToken, saved.oauth->refreshToken);
    // The session renews from the file and keeps the replacement there.
    const AccessTokenResult renewed = RenewAccessToken(DefaultAccountPath(), fixture->active.activeSettings());
    QCOMPARE(renewed.outcome, AccessTokenResult::Outcome::Ok);
    // Raw bytes are searched rather than parsed settings, so the old token may not survive
    // anywhere in the file after renewal.
    QVERIFY(!ReadBytes(DefaultAccountPath()).contains(saved.oauth->refreshToken.toUtf8()));
}

QTEST_MAIN(SignInWithoutKeyringTest)
#include "tst_signinwithoutkeyring.moc"
