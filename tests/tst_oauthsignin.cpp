/*
 * Exercises the OAuth sign-in against a test authorization server in a temporary folder, which
 * init starts anew for each test. An AgreeingBrowser plays the browser step and follows the
 * redirect back, optionally altering the provider's address through Replacing first. The helper
 * signIn starts a flow and returns the result carried by its single finished signal. Time limit
 * and browser opener are class-wide settings of OAuthSignIn: init sets the limit back to 10 s, and
 * the tests that install an opener clear it at their end.
 */
#include "signin/oauthsignin.h"
#include "signin/pkce.h"

#include "agreeingbrowser.h"
#include "authorizationserver.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {
using Outcome = SignInResult::Outcome;

// The browser step with one query field of the provider's address replaced.
std::function<QUrl(const QUrl &)> Replacing(const QString &field, const QString &value)
{
    // The lambda captures field and value by copy, so it stays usable after Replacing returns.
    return [field, value](const QUrl &url) {
        QUrlQuery fields(url);
        // Removing every occurrence before adding leaves exactly one item with the new value,
        // whether the field was absent, single or repeated.
        fields.removeAllQueryItems(field);
        fields.addQueryItem(field, value);
        QUrl changed = url;
        changed.setQuery(fields);
        return changed;
    };
}
}

// The sign-in's flow against the test authorization server, the browser step
// played by an HTTP client that follows the redirect back.
class OAuthSignInTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void challengeIsS256OfVerifier();
    void verifiersAreFreshAndUnreserved();
    void signInGetsTokens_data();
    void signInGetsTokens();
    void refusalsAreReported_data();
    void refusalsAreReported();
    void unknownClientEndsAtTheTimeLimit();
    void cancelClosesTheLoopbackPort();
    void cancelDuringTheTokenRequest();
    void settingsProblems_data();
    void settingsProblems();

private:
    // Without an argument, the settings name the server's public client, which needs no secret.
    OAuthSettings settings(const QString &client = AuthorizationServer::publicClient()) const;
    SignInResult signIn(OAuthSignIn &signIn);

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<AuthorizationServer> server;
};

void OAuthSignInTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    server = std::make_unique<AuthorizationServer>(folder->path());
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    // The limit is static and some tests shorten it to 1500 ms, so each test starts again from 10
    // s.
    OAuthSignIn::setTimeLimit(10s);
}

void OAuthSignInTest::cleanup()
{
    // Destroying the server here stops it before the next init builds another in a fresh folder.
    server.reset();
}

OAuthSettings OAuthSignInTest::settings(const QString &client) const
{
    OAuthSettings settings;
    settings.provider = QStringLiteral("custom");
    settings.authorizeUrl = server->authorizeUrl().toString();
    settings.tokenUrl = server->tokenUrl().toString();
    settings.scope = QStringLiteral("mail offline");
    settings.clientId = client;
    return settings;
}

SignInResult OAuthSignInTest::signIn(OAuthSignIn &signIn)
{
    QSignalSpy finished(&signIn, &OAuthSignIn::finished);
    signIn.start();
    // The wait is the flow's own limit plus 5 s, so a flow that ends by TimedOut still arrives: 10
    // s gives 15000 ms.
    if (!finished.wait(int(OAuthSignIn::timeLimit().count()) + 5000))
        return {};
    // Exactly one end.
    QTest::qWait(50);
    // A second finished emitted within the 50 ms also yields the default result, which the
    // callers' checks then reject.
    if (finished.size() != 1)
        return {};
    // The first emission's first argument is the SignInResult.
    return finished.constFirst().constFirst().value<SignInResult>();
}

void OAuthSignInTest::challengeIsS256OfVerifier()
{
    // RFC 7636, appendix B.
    QCOMPARE(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
             QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

void OAuthSignInTest::verifiersAreFreshAndUnreserved()
{
    // Only letters, digits and the four marks . _ ~ - are allowed, 43 to 128 of them.
    const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    const QByteArray first = NewPkceVerifier();
    QVERIFY(unreserved.match(QString::fromLatin1(first)).hasMatch());
    // A second verifier must differ from the first, so a fixed value fails here.
    QVERIFY(NewPkceVerifier() != first);
}

void OAuthSignInTest::signInGetsTokens_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QStringList>("extraFields"); // name=value in the provider's address
    QTest::addColumn<QString>("redirectHost");
    QTest::newRow("custom, public client") << "custom" << AuthorizationServer::publicClient() << "" << QStringList()
                                           << "127.0.0.1";
    QTest::newRow("google's offline consent")
        << "google" << AuthorizationServer::publicClient() << "" << QStringList{"access_type=offline", "prompt=consent"}
        << "127.0.0.1";
    // This row expects the redirect address to name localhost instead of 127.0.0.1.
    QTest::newRow("microsoft's localhost redirect")
        << "microsoft" << AuthorizationServer::publicClient() << "" << QStringList() << "localhost";
    // The confidential client's secret goes in the token request's form body.
    QTest::newRow("secret that a form must encode")
        << "custom" << AuthorizationServer::confidentialClient() << AuthorizationServer::confidentialSecret()
        << QStringList() << "127.0.0.1";
}

void OAuthSignInTest::signInGetsTokens()
{
    QFETCH(QString, provider);
    QFETCH(QString, client);
    QFETCH(QString, secret);
    QFETCH(QStringList, extraFields);
    QFETCH(QString, redirectHost);
    OAuthSettings wanted = settings(client);
    wanted.provider = provider;
    wanted.clientSecret = secret;
    AgreeingBrowser browser;
    OAuthSignIn flow(wanted);

    const SignInResult result = signIn(flow);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.outcome, Outcome::Granted);
    QVERIFY(result.accessToken.size() >= 32);
    QVERIFY(result.refreshToken.size() >= 32);
    // The expiry must lie within a minute of an hour from now: 3590 s away gives |3590 - 3600| =
    // 10, which passes.
    QVERIFY(qAbs(QDateTime::currentDateTimeUtc().secsTo(result.expiry) - 3600) < 60);

    QCOMPARE(browser.opened().size(), 1);
    const QUrlQuery asked(browser.opened().constFirst());
    QCOMPARE(asked.queryItemValue("code_challenge_method"), QString("S256"));
    // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest.
    QCOMPARE(asked.queryItemValue("code_challenge").size(), 43);
    QCOMPARE(asked.queryItemValue("client_id"), client);
    QCOMPARE(asked.queryItemValue("scope", QUrl::FullyDecoded), QString("mail offline"));
    const QUrl redirect(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    QCOMPARE(redirect.host(), redirectHost);
    QVERIFY(redirect.port() > 0);
    QVERIFY(!asked.queryItemValue("state").isEmpty());
    for (const QString &field : extraFields)
        QCOMPARE(asked.queryItemValue(field.section('=', 0, 0)), field.section('=', 1));
    // The server logged exactly one token request, and it handed out tokens.
    QCOMPARE(server->outcomes("/token"), QStringList{"tokens"});
}

void OAuthSignInTest::refusalsAreReported_data()
{
    QTest::addColumn<QString>("field"); // of the provider's address, replaced in the browser step
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<int>("failingTokenRequests");
    QTest::addColumn<QString>("reason");
    QTest::newRow("challenge swapped on the way")
        << "code_challenge" << QString(PkceChallenge(NewPkceVerifier())) << "" << 0 << "HTTP 400, invalid_grant";
    QTest::newRow("plain PKCE") << "code_challenge_method" << "plain" << "" << 0
                                << "invalid_request: Only the S256 PKCE method is accepted.";
    // An empty reason marks a row that ends by the time limit rather than by a failure.
    QTest::newRow("state swapped on the way") << "state" << "forged" << "" << 0 << "";
    QTest::newRow("token server failing") << "" << "" << "" << 1 << "HTTP 503, temporarily_unavailable";
    QTest::newRow("wrong client secret") << "" << "" << "sbagliato" << 0 << "HTTP 401, invalid_client";
}

void OAuthSignInTest::refusalsAreReported()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, secret);
    QFETCH(int, failingTokenRequests);
    QFETCH(QString, reason);
    OAuthSettings wanted = settings(secret.isEmpty() ? AuthorizationServer::publicClient()
                                                      : AuthorizationServer::confidentialClient());
    wanted.clientSecret = secret;
    // The count of token requests the server answers with failure; 0 leaves them all answered
    // normally.
    QVERIFY(server->failNextTokenRequests(failingTokenRequests));
    // With no field, the default-constructed function leaves the address as the flow built it.
    AgreeingBrowser browser(field.isEmpty() ? std::function<QUrl(const QUrl &)>() : Replacing(field, value));
    // A callback whose state is not ours is ignored: the time limit ends the wait.
    if (reason.isEmpty())
        OAuthSignIn::setTimeLimit(1500ms);
    OAuthSignIn flow(wanted);

    const SignInResult result = signIn(flow);
    QCOMPARE(result.outcome, reason.isEmpty() ? Outcome::TimedOut : Outcome::Failed);
    // contains of an empty reason is always true, so the forged-state row is checked by its
    // outcome alone.
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QVERIFY(result.accessToken.isEmpty());
    QVERIFY(result.refreshToken.isEmpty());
    // Whatever the row, the server must not have issued tokens.
    QVERIFY(!server->outcomes("/token").contains("tokens"));
}

void OAuthSignInTest::unknownClientEndsAtTheTimeLimit()
{
    // The provider's page refuses a client it does not know and sends nothing back.
    OAuthSignIn::setTimeLimit(1500ms);
    AgreeingBrowser browser;
    OAuthSignIn flow(settings(QStringLiteral("forged")));
    QElapsedTimer elapsed;
    elapsed.start();

    const SignInResult result = signIn(flow);
    QCOMPARE(result.outcome, Outcome::TimedOut);
    // 1400 ms leaves 100 ms of slack below the 1500 ms limit.
    QVERIFY(elapsed.elapsed() >= 1400);
    QVERIFY(result.refreshToken.isEmpty());
    // The authorize endpoint recorded the refusal and the token endpoint saw nothing.
    QCOMPARE(server->outcomes("/authorize"), QStringList{"unknown_client"});
    QVERIFY(server->outcomes("/token").isEmpty());
}

void OAuthSignInTest::cancelClosesTheLoopbackPort()
{
    QUrl opened;
    // The opener records the address and reports success without visiting it, so the flow stays
    // waiting on its loopback port.
    OAuthSignIn::setBrowserOpener([&opened](const QUrl &url) {
        opened = url;
        return true;
    });
    OAuthSignIn flow(settings());
    QSignalSpy finished(&flow, &OAuthSignIn::finished);
    flow.start();
    // start may call the opener later, so this polls until an address has been recorded.
    QTRY_VERIFY(opened.isValid());
    const QUrl redirect(QUrlQuery(opened).queryItemValue("redirect_uri", QUrl::FullyDecoded));

    flow.cancel();
    QVERIFY(finished.wait());
    QCOMPARE(finished.constFirst().constFirst().value<SignInResult>().outcome, Outcome::Cancelled);
    QTest::qWait(50);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
    // Once the flow is cancelled, a connection to its redirect port must fail within 1 s.
    QVERIFY(!probe.waitForConnected(1000));
    // The opener is class-wide, so it is cleared before the next test.
    OAuthSignIn::setBrowserOpener({});
}

void OAuthSignInTest::cancelDuringTheTokenRequest()
{
    // A token address that takes the request and answers only when told to.
    QTcpServer tokenServer;
    // Listening with no port given takes any free one, which the token address below then names.
    QVERIFY(tokenServer.listen(QHostAddress::LocalHost));
    OAuthSettings wanted = settings();
    wanted.tokenUrl = QStringLiteral("http://127.0.0.1:%1/token").arg(tokenServer.serverPort());
    AgreeingBrowser browser;
    OAuthSignIn flow(wanted);
    QSignalSpy finished(&flow, &OAuthSignIn::finished);
    flow.start();
    // A pending connection means the browser step is done and the flow is waiting for its token
    // answer.
    QTRY_VERIFY(tokenServer.hasPendingConnections());
    QTcpSocket *request = tokenServer.nextPendingConnection();

    // The request is still unanswered, so this cancel lands during the token exchange.
    flow.cancel();
    QVERIFY(finished.wait());
    QCOMPARE(finished.constFirst().constFirst().value<SignInResult>().outcome, Outcome::Cancelled);
    // The answer that comes after the end changes nothing.
    request->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    request->close();
    QTest::qWait(200);
    // Still one signal: the late 200 reply produced no second end.
    QCOMPARE(finished.size(), 1);
}

void OAuthSignInTest::settingsProblems_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");
    // A client id of spaces alone counts as missing.
    QTest::newRow("no client id") << "client" << "  " << "Inserire il client id";
    QTest::newRow("no authorization address") << "authorize" << "" << "Inserire l'indirizzo di autorizzazione";
    // Plain http is refused for a host that is not this computer.
    QTest::newRow("clear text elsewhere") << "token" << "http://oauth.example.com/token"
                                          << "Errore, l'indirizzo dei token deve iniziare con https:// (http:// solo "
                                             "verso questo computer)...";
    QTest::newRow("not an address") << "authorize" << "https://" << "Errore, l'indirizzo di autorizzazione deve "
                                                                     "iniziare con https:// (http:// solo verso questo "
                                                                     "computer)...";
}

void OAuthSignInTest::settingsProblems()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    OAuthSettings wanted = settings();
    QString *const fields[] = {&wanted.clientId, &wanted.authorizeUrl, &wanted.tokenUrl};
    *fields[QStringList({"client", "authorize", "token"}).indexOf(field)] = value;
    QCOMPARE(OAuthSignIn::settingsProblem(wanted), problem);
    OAuthSettings onThisMachine = settings();
    onThisMachine.tokenUrl = QStringLiteral("http://localhost:8080/token");
    onThisMachine.authorizeUrl = QStringLiteral("http://[::1]:8080/authorize");
    // http is accepted toward localhost and toward [::1].
    QVERIFY(OAuthSignIn::settingsProblem(onThisMachine).isEmpty());

    bool opened = false;
    // The assignment's value is true, so the opener both records the call and reports success.
    OAuthSignIn::setBrowserOpener([&opened](const QUrl &) { return opened = true; });
    OAuthSignIn flow(wanted);
    const SignInResult result = signIn(flow);
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.error, problem);
    // A settings problem ends the flow with that text as its error before any browser is opened.
    QVERIFY(!opened);
    OAuthSignIn::setBrowserOpener({});
}

QTEST_MAIN(OAuthSignInTest)
#include "tst_oauthsignin.moc"
