// The whole program signing in with OAuth2 against a real Dovecot that checks
// each bearer token with the test's authorization server; the refresh token
// lives in a private keyring.
#include "signin/accesstokens.h"
#include "accounts/faccount.h"
#include "signin/oauthsecrets.h"
#include "app/fmain.h"
#include "watch/watch.h"
#include "watch/watchedaccount.h"
#include "watch/backgroundcheck.h"
#include "session/mailsocket.h"

#include "agreeingbrowser.h"
#include "authorizationserver.h"
#include "dovecotserver.h"
#include "sessionfixture.h"
#include "signinsteps.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

const QString FixtureFolder = QStringLiteral(TALLYBOX_SOURCE_DIR "/tests/dovecot");
const QString SignInAgain = QStringLiteral("Errore, accesso OAuth2 rifiutato: accedere di nuovo dal menu Account...");

// TLS settings under which the server's certificate verifies as one from an authority would.
QSslConfiguration TrustingTheServer()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(DovecotServer::certificate());
    return configuration;
}

// The main window on the server's implicit TLS port; without a password, for
// an account that is to sign in with OAuth2.
struct DovecotSession : SessionFixture {
    explicit DovecotSession(const DovecotServer &server, const QString &login = AuthorizationServer::user(),
                          const QString &password = QString())
        : SessionFixture(server.tlsPort(), login, password)
    {
        window.mailSocket->setImplicitTlsPort(server.tlsPort());
        window.mailSocket->setTlsConfiguration(TrustingTheServer());
    }

    FAccount &account() { return *window.accountDialog(); }

    // Signs in through the Account menu's dialog, as a user who agrees in the
    // browser; the refresh token goes into the test's keyring.
    bool signIn(const AuthorizationServer &authority)
    {
        const AgreeingBrowser browser;
        modals.onDialog([&authority](QDialog *dialog) {
            FillSignInDialog(dialog, authority);
            dialog->findChild<QPushButton *>(QStringLiteral("Accedi"))->click();
        });
        window.MAccesso->trigger();
        return modals.finished() && modals.boxes().isEmpty() && account().activeSettings().oauth
            && account().activeSettings().secretPlace == SecretPlace::Keyring;
    }

    QString refreshToken()
    {
        return Keyring::Read(RefreshTokenKey(account().activePath())).password;
    }

    bool sessionOpen() const { return window.Look->isHidden() && !window.Quit->isHidden(); }
};

} // namespace

class TestEndToEndOAuth : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void signedInCheckListsTheMailbox();
    void expiredTokenIsRenewedOnce();
    void refreshTokenNotKeptIsSaid();
    void refusedTokenAsksForANewSignIn();
    void watchRoundsRenewTheToken();
    void signInOutlivesARestart();
    void passwordAccountStillLogsInWithUserAndPass();

private:
    QTemporaryDir m_authorityFolder;
    std::unique_ptr<AuthorizationServer> m_authority;
    std::unique_ptr<DovecotServer> m_server;
};

void TestEndToEndOAuth::initTestCase()
{
    if (DovecotServer::program().isEmpty()) {
        const char *missing = "dovecot is not installed (package dovecot-pop3d; scripts/install-deps.sh installs it)";
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(missing);
        QSKIP(missing);
    }
    m_authority = std::make_unique<AuthorizationServer>(m_authorityFolder.path());
    QVERIFY2(m_authority->start(), qPrintable(m_authority->errorString()));
    m_server = std::make_unique<DovecotServer>(FixtureFolder, DovecotServer::Tls::On);
    m_server->acceptTokens(m_authority->introspectUrl());
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestEndToEndOAuth::cleanupTestCase()
{
    m_server.reset();
    m_authority.reset();
}

void TestEndToEndOAuth::signedInCheckListsTheMailbox()
{
    DovecotSession session(*m_server);
    QVERIFY(session.signIn(*m_authority));
    const QStringList tokenRequests = m_authority->outcomes(QStringLiteral("/token"));

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList());
    // No password is asked for: the account has none, nor can one be moved.
    QCOMPARE(session.modals.unexpected(), QStringList());
    emit session.window.MAccount->aboutToShow();
    QVERIFY(!session.window.MPortachiavi->isEnabled());
    QVERIFY(session.sessionOpen());
    QCOMPARE(session.lights().left(3), QStringLiteral("111"));
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), m_server->messages().size());
    QCOMPARE(session.row(0).at(1), QStringLiteral("Mario Rossi <mario.rossi@example.it>"));
    // The token bought at sign-in was enough.
    QCOMPARE(m_authority->outcomes(QStringLiteral("/token")), tokenRequests);
}

void TestEndToEndOAuth::expiredTokenIsRenewedOnce()
{
    DovecotSession session(*m_server);
    QVERIFY(session.signIn(*m_authority));
    const QString firstRefreshToken = session.refreshToken();
    QVERIFY(!firstRefreshToken.isEmpty());
    const QStringList tokenRequests = m_authority->outcomes(QStringLiteral("/token"));
    // Still valid by its own clock, dead for the server.
    m_authority->expireAccessTokens();

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList());
    QVERIFY(session.sessionOpen());
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), m_server->messages().size());
    QCOMPARE(m_authority->outcomes(QStringLiteral("/token")), tokenRequests + QStringList{"tokens"});
    // The server rotated the refresh token, and the account keeps the new one.
    const QString secondRefreshToken = session.refreshToken();
    QVERIFY(!secondRefreshToken.isEmpty());
    QVERIFY(secondRefreshToken != firstRefreshToken);
}

// The renewal works, but the refresh token replacing the old one cannot be
// written: the check goes on, and the user learns that the next renewal will fail.
void TestEndToEndOAuth::refreshTokenNotKeptIsSaid()
{
    DovecotSession session(*m_server);
    QVERIFY(session.signIn(*m_authority));
    AccountSettings settings = session.account().activeSettings();
    settings.secretPlace = SecretPlace::File;
    settings.oauth->refreshToken = session.refreshToken();
    // An account whose file has gone: nothing can be written back.
    session.account().setActive(session.folder.filePath(QStringLiteral("sparito.tlbx")), settings);
    session.modals.pressInBox(QMessageBox::Ok);

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{"Errore, il nuovo token di rinnovo non è stato conservato..."});
    QVERIFY(session.modals.boxes().first().detail.contains(QStringLiteral("file dell'account")));
    QVERIFY(session.sessionOpen());
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), m_server->messages().size());
}

void TestEndToEndOAuth::refusedTokenAsksForANewSignIn()
{
    DovecotSession session(*m_server);
    QVERIFY(session.signIn(*m_authority));
    HoldAccessToken(session.account().activePath(), QStringLiteral("contraffatto"),
                    QDateTime::currentDateTimeUtc().addSecs(3600));
    m_authority->revokeRefreshTokens();

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList{SignInAgain});
    QVERIFY(!session.sessionOpen());
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), 0);
}

void TestEndToEndOAuth::watchRoundsRenewTheToken()
{
    DovecotSession session(*m_server);
    QVERIFY(session.signIn(*m_authority));
    BackgroundCheck &check = session.window.watch()->activeAccount()->check();
    check.setImplicitTlsPort(m_server->tlsPort());
    check.setTlsConfiguration(TrustingTheServer());
    QSignalSpy finished(&check, &BackgroundCheck::finished);
    const auto round = [&] {
        finished.clear();
        session.window.watch()->StartRound();
        return finished.wait(10000) ? finished.first().first().value<RoundResult>() : RoundResult{};
    };
    const QStringList tokenRequests = m_authority->outcomes(QStringLiteral("/token"));

    // Dead for the server, valid by its own clock: the round fails, and the next one renews it.
    m_authority->expireAccessTokens();
    const RoundResult refused = round();
    QCOMPARE(refused.outcome, RoundResult::Outcome::Failed);
    QVERIFY(refused.tokenRefused);
    QCOMPARE(m_authority->outcomes(QStringLiteral("/token")), tokenRequests);

    const RoundResult renewed = round();
    QCOMPARE(renewed.failure, QString());
    QCOMPARE(renewed.outcome, RoundResult::Outcome::Done);
    QCOMPARE(m_authority->outcomes(QStringLiteral("/token")), tokenRequests + QStringList{"tokens"});

    // Expired by its own clock: renewed before the round.
    HoldAccessToken(session.account().activePath(), QStringLiteral("vecchio"), QDateTime::currentDateTimeUtc().addSecs(-1));
    QCOMPARE(round().outcome, RoundResult::Outcome::Done);
    QCOMPARE(m_authority->outcomes(QStringLiteral("/token")), tokenRequests + QStringList({"tokens", "tokens"}));
}

void TestEndToEndOAuth::signInOutlivesARestart()
{
    DovecotSession session(*m_server);
    QVERIFY(session.signIn(*m_authority));
    const QString path = session.account().activePath();
    // A new process holds no access token: the refresh token in the keyring buys one.
    DropAccessToken(path);
    const QStringList tokenRequests = m_authority->outcomes(QStringLiteral("/token"));
    FMain restarted;
    restarted.Load(session.folder.path());
    restarted.mailSocket->setImplicitTlsPort(m_server->tlsPort());
    restarted.mailSocket->setTlsConfiguration(TrustingTheServer());
    restarted.show();
    QCOMPARE(restarted.accountDialog()->activePath(), path);

    QTest::mouseClick(restarted.Look, Qt::LeftButton);
    QVERIFY(WaitUntilIdle(restarted));

    QCOMPARE(session.modals.boxTexts(), QStringList());
    QCOMPARE(restarted.lvMessaggi->topLevelItemCount(), m_server->messages().size());
    QCOMPARE(m_authority->outcomes(QStringLiteral("/token")), tokenRequests + QStringList{"tokens"});
}

// The server takes tokens and passwords alike; a password account is spoken to as ever.
void TestEndToEndOAuth::passwordAccountStillLogsInWithUserAndPass()
{
    DovecotSession session(*m_server, DovecotServer::user(), DovecotServer::password());
    const QStringList tokenRequests = m_authority->outcomes(QStringLiteral("/token"));

    session.check();

    QCOMPARE(session.modals.boxTexts(), QStringList());
    QCOMPARE(session.lights().left(3), QStringLiteral("111"));
    QCOMPARE(session.window.lvMessaggi->topLevelItemCount(), m_server->messages().size());
    QCOMPARE(m_authority->outcomes(QStringLiteral("/token")), tokenRequests);
}

QTEST_MAIN(TestEndToEndOAuth)
#include "tst_endtoend_oauth.moc"
