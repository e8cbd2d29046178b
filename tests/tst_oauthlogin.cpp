/*
 * Tests OAuth2 sign-in over POP3. It covers the SASL initial responses for XOAUTH2 and OAUTHBEARER
 * and the choice between them from the server's list. It also runs whole checks of the main window
 * against a scripted server. Each whole check builds a TokenSession, which trusts the test
 * certificate and stores an unexpired access token for the account before session.check() runs.
 * The scripts then show AUTH taking the place of USER and PASS, a refused token ending in the
 * sign-in-again box, no token sent without TLS, and a named error when neither mechanism is
 * offered.
 */
#include "signin/accesstokens.h"
#include "accounts/faccount.h"
#include "app/fmain.h"
#include "scriptedpop3server.h"
#include "session/mailsocket.h"
#include "session/oauthmechanism.h"
#include "sessionfixture.h"

#include <QDateTime>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>

using Encryption = ScriptedPop3Server::Encryption;

namespace {

// User name every session signs in with. The expected AUTH responses are computed from it.
const QString User = QStringLiteral("utente");
const QString ShortToken = QStringLiteral("tok-abc");
const QStringList Greeting = {"S: +OK POP3 pronto"};
const QStringList EmptyList = {"C: LIST", "S: +OK 0 messaggi", "S: ."};
// Exact box text shown when the server refuses the token and it cannot be renewed.
const QString SignInAgain = QStringLiteral("Errore, accesso OAuth2 rifiutato: accedere di nuovo dal menu Account...");

// Builds the scripted CAPA exchange. For example, "SASL XOAUTH2" makes the server send "+OK",
// "USER", "SASL XOAUTH2" and ".".
QStringList Capabilities(const QString &sasl)
{
    return {"C: CAPA", "S: +OK", "S: USER", "S: " + sasl, "S: ."};
}

// The main window signed in with OAuth2 against the scripted server, the
// test certificate trusted, a token already held.
struct TokenSession : SessionFixture {
    TokenSession(const ScriptedPop3Server &server, Encryption encryption, const QString &token)
        : SessionFixture(server.port(), User, QString())
    {
        // The socket must know that this port speaks TLS from the first byte. Without this call
        // the connection stays plain, which tokenNeverGoesOutInClear relies on.
        if (encryption == Encryption::ImplicitTls)
            window.mailSocket->setImplicitTlsPort(server.port());
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // Trusts the scripted server's "localhost" certificate as a CA in this socket's
        // configuration only, so the TLS handshake can succeed.
        configuration.addCaCertificate(ScriptedPop3Server::TestCertificate(QStringLiteral("localhost")));
        window.mailSocket->setTlsConfiguration(configuration);

        FAccount &account = *window.accountDialog();
        AccountSettings settings;
        // Were a password asked for, the unexpected box would stop the check.
        settings.secretPlace = SecretPlace::AskEachCheck;
        // No refresh token: a refused token cannot be renewed.
        settings.oauth = OAuthSettings{QStringLiteral("custom"), QStringLiteral("https://auth.example.org/authorize"),
                                       QStringLiteral("https://auth.example.org/token"), {}, QStringLiteral("client"), {}, {}};
        account.setActive(folder.filePath(QStringLiteral("account.cfg")), settings);
        // Stores a token valid for an hour under the account's path, so the check uses it without
        // any sign-in.
        HoldAccessToken(account.activePath(), token, QDateTime::currentDateTimeUtc().addSecs(3600));
    }

};

} // namespace

class OAuthLoginTest : public QObject {
    Q_OBJECT
private slots:
    void initialResponses_data();
    void initialResponses();
    void mechanismChoice_data();
    void mechanismChoice();
    void authReplacesUserAndPass_data();
    void authReplacesUserAndPass();
    void refusedTokenEndsTheExchangeThenAsksForSignIn_data();
    void refusedTokenEndsTheExchangeThenAsksForSignIn();
    void tokenNeverGoesOutInClear();
    void serverWithoutOAuthIsNamed();
};

void OAuthLoginTest::initialResponses_data()
{
    QTest::addColumn<OAuthMechanism>("mechanism");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("decoded");

    // XOAUTH2 decodes to "user=" and the name, ^A, "auth=Bearer " and the token, then two ^A.
    // OAUTHBEARER starts with the GS2 header "n,a=name," and carries host and port fields before
    // the same auth field.
    QTest::newRow("XOAUTH2") << OAuthMechanism::XOAuth2 << "anna@example.org"
                             << QByteArray("user=anna@example.org\x01" "auth=Bearer T\x01\x01");
    QTest::newRow("OAUTHBEARER") << OAuthMechanism::OAuthBearer << "anna@example.org"
                                 << QByteArray("n,a=anna@example.org,\x01host=pop.example.org\x01port=995\x01"
                                               "auth=Bearer T\x01\x01");
    // The GS2 header is comma-delimited: a comma or equals sign in the name is escaped.
    QTest::newRow("OAUTHBEARER, name escaped") << OAuthMechanism::OAuthBearer << "a,b=c"
                                               << QByteArray("n,a=a=2Cb=3Dc,\x01host=pop.example.org\x01port=995\x01"
                                                             "auth=Bearer T\x01\x01");
}

void OAuthLoginTest::initialResponses()
{
    QFETCH(OAuthMechanism, mechanism);
    QFETCH(QString, user);
    QFETCH(QByteArray, decoded);

    const QByteArray response = InitialResponse(mechanism, user, QStringLiteral("T"), QStringLiteral("pop.example.org"), 995);
    // Responses travel in base64, so both sides are decoded before comparing.
    QCOMPARE(QByteArray::fromBase64(response), decoded);
    // The answer to an error challenge is a single ^A for OAUTHBEARER and empty for XOAUTH2.
    QCOMPARE(QByteArray::fromBase64(ErrorChallengeAnswer(mechanism)),
             mechanism == OAuthMechanism::OAuthBearer ? QByteArray("\x01") : QByteArray());
}

void OAuthLoginTest::mechanismChoice_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<OAuthMechanism>("chosen");

    // OAUTHBEARER wins when both are offered. Names match in any case. A list with no OAuth name
    // gives None.
    QTest::newRow("both") << QStringList{"PLAIN", "XOAUTH2", "OAUTHBEARER"} << OAuthMechanism::OAuthBearer;
    QTest::newRow("XOAUTH2 only, lower case") << QStringList{"plain", "xoauth2"} << OAuthMechanism::XOAuth2;
    QTest::newRow("neither") << QStringList{"PLAIN", "LOGIN"} << OAuthMechanism::None;
    QTest::newRow("no SASL") << QStringList{} << OAuthMechanism::None;
}

void OAuthLoginTest::mechanismChoice()
{
    QFETCH(QStringList, offered);
    QFETCH(OAuthMechanism, chosen);
    QCOMPARE(ChooseOAuthMechanism(offered), chosen);
}

void OAuthLoginTest::authReplacesUserAndPass_data()
{
    QTest::addColumn<QString>("sasl");
    QTest::addColumn<OAuthMechanism>("mechanism");
    QTest::addColumn<int>("tokenLength");
    // The exchange between CAPA and LIST.
    QTest::addColumn<QStringList>("exchange");

    // The "M:" lines give a pattern for the client's line, because the base64 response changes
    // with the token.
    QTest::newRow("OAUTHBEARER preferred, response on the AUTH line")
        << "SASL PLAIN XOAUTH2 OAUTHBEARER" << OAuthMechanism::OAuthBearer << 7
        << QStringList{"M: AUTH OAUTHBEARER [A-Za-z0-9+/=]+", "S: +OK Autenticato"};
    QTest::newRow("XOAUTH2 when it is the only one")
        << "SASL XOAUTH2 PLAIN" << OAuthMechanism::XOAuth2 << 7
        << QStringList{"M: AUTH XOAUTH2 [A-Za-z0-9+/=]+", "S: +OK"};
    // Past 255 octets the response follows the server's empty challenge (RFC 5034).
    QTest::newRow("long token after a bare continuation")
        << "SASL XOAUTH2" << OAuthMechanism::XOAuth2 << 400
        << QStringList{"C: AUTH XOAUTH2", "S: + ", "M: [A-Za-z0-9+/=]{500,}", "S: +OK"};
    // The server's "+OK" arrives in two pieces, so the client must gather the whole line before
    // acting on it.
    QTest::newRow("reply split across reads")
        << "SASL OAUTHBEARER" << OAuthMechanism::OAuthBearer << 7
        << QStringList{"M: AUTH OAUTHBEARER [A-Za-z0-9+/=]+", "R: +O", "P: 50", "R: K\\r\\n"};
}

void OAuthLoginTest::authReplacesUserAndPass()
{
    QFETCH(QString, sasl);
    QFETCH(OAuthMechanism, mechanism);
    QFETCH(int, tokenLength);
    QFETCH(QStringList, exchange);

    // The token is tokenLength copies of "x", for example 400 in the long case.
    const QString token = QString(tokenLength, u'x');
    ScriptedPop3Server server(Greeting + Capabilities(sasl) + exchange + EmptyList, Encryption::ImplicitTls);
    TokenSession session(server, Encryption::ImplicitTls, token);

    session.check();

    QTRY_VERIFY(server.scriptDone());
    QVERIFY2(server.errors().isEmpty(), qPrintable(server.errors().join(u'\n')));
    QCOMPARE(session.modals.boxTexts(), QStringList());
    QCOMPARE(session.lights().left(3), QStringLiteral("111"));
    const QStringList received = server.received();
    QCOMPARE(received.first(), QStringLiteral("CAPA"));
    QCOMPARE(received.last(), QStringLiteral("LIST"));
    // The response is the last word of the line before LIST. That is the AUTH line itself, or the
    // bare continuation line, which section(-1) returns whole.
    const QString response = received.at(received.size() - 2).section(u' ', -1);
    QCOMPARE(response, QString::fromLatin1(InitialResponse(mechanism, User, token, QStringLiteral("127.0.0.1"), server.port())));
}

void OAuthLoginTest::refusedTokenEndsTheExchangeThenAsksForSignIn_data()
{
    QTest::addColumn<QString>("sasl");
    QTest::addColumn<QStringList>("exchange");
    QTest::addColumn<QString>("detail");

    // The server's error comes as a challenge (base64 JSON); the answer lets it say -ERR.
    const QString error = QStringLiteral("S: + eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIn0=");
    // After the error challenge, OAUTHBEARER sends its one-byte answer and XOAUTH2 an empty line.
    // The server then ends the exchange with -ERR.
    QTest::newRow("OAUTHBEARER answers with ^A")
        << "SASL OAUTHBEARER" << QStringList{"M: AUTH OAUTHBEARER \\S+", error, "C: AQ==", "S: -ERR scaduto"}
        << "Risposta del server: -ERR scaduto";
    QTest::newRow("XOAUTH2 answers with an empty line")
        << "SASL XOAUTH2" << QStringList{"M: AUTH XOAUTH2 \\S+", error, "C: ", "S: -ERR scaduto"}
        << "Risposta del server: -ERR scaduto";
    QTest::newRow("plain refusal") << "SASL XOAUTH2" << QStringList{"M: AUTH XOAUTH2 \\S+", "S: -ERR no"}
                                   << "Risposta del server: -ERR no";
    // A server that keeps challenging is cancelled (RFC 5034) rather than answered for ever.
    QTest::newRow("second challenge cancelled")
        << "SASL XOAUTH2" << QStringList{"M: AUTH XOAUTH2 \\S+", error, "C: ", error, "C: *", "S: -ERR annullato"}
        << "Risposta del server: -ERR annullato";
}

// Without a refresh token the renewal cannot happen: the user is sent to sign in again.
void OAuthLoginTest::refusedTokenEndsTheExchangeThenAsksForSignIn()
{
    QFETCH(QString, sasl);
    QFETCH(QStringList, exchange);
    QFETCH(QString, detail);
    ScriptedPop3Server server(Greeting + Capabilities(sasl) + exchange + QStringList{"E"}, Encryption::ImplicitTls);
    TokenSession session(server, Encryption::ImplicitTls, ShortToken);

    session.check();

    QTRY_VERIFY(server.scriptDone());
    QCOMPARE(server.errors(), QStringList());
    // Exactly one box, the sign-in-again text. Its detail must start with the server's reply and a
    // newline.
    QCOMPARE(session.modals.boxTexts(), QStringList{SignInAgain});
    QVERIFY2(session.modals.boxes().first().detail.startsWith(detail + u'\n'),
             qPrintable(session.modals.boxes().first().detail));
    // The failed check must not leave Look hidden.
    QVERIFY(!session.window.Look->isHidden());
}

void OAuthLoginTest::tokenNeverGoesOutInClear()
{
    // This server is plain text, and the session is built plain to match.
    ScriptedPop3Server server(Greeting + Capabilities("SASL XOAUTH2 OAUTHBEARER") + QStringList{"E"});
    TokenSession session(server, Encryption::Plain, ShortToken);

    session.check();

    QTRY_VERIFY(!session.modals.boxes().isEmpty());
    QCOMPARE(session.modals.boxTexts(),
             QStringList{"Errore, l'accesso OAuth2 richiede una connessione sicura (porta 995 o STLS)..."});
    // Only CAPA reaches the server: seeing OAuth offered over a plain connection, the client stops
    // before AUTH, so the token is never sent.
    QCOMPARE(server.received(), QStringList{"CAPA"});
    QVERIFY(!session.window.Look->isHidden());
}

void OAuthLoginTest::serverWithoutOAuthIsNamed()
{
    // SASL is offered, but only PLAIN and LOGIN. The box detail must list exactly those.
    ScriptedPop3Server server(Greeting + Capabilities("SASL PLAIN LOGIN") + QStringList{"E"}, Encryption::ImplicitTls);
    TokenSession session(server, Encryption::ImplicitTls, ShortToken);

    session.check();

    QTRY_VERIFY(!session.modals.boxes().isEmpty());
    QCOMPARE(session.modals.boxes().first().text, QStringLiteral("Errore, il server non offre l'accesso OAuth2..."));
    QCOMPARE(session.modals.boxes().first().detail, QStringLiteral("Meccanismi SASL offerti: PLAIN LOGIN"));
    // Nothing follows CAPA, so the client does not fall back to USER and PASS.
    QCOMPARE(server.received(), QStringList{"CAPA"});
}

QTEST_MAIN(OAuthLoginTest)
#include "tst_oauthlogin.moc"
