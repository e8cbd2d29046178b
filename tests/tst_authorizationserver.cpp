#include "signin/pkce.h"

#include "authorizationserver.h"
#include "filebytes.h"
#include "httpfetch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString Redirect = QStringLiteral("http://127.0.0.1:9/");

QJsonObject Json(const HttpAnswer &answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

QString Field(const HttpAnswer &answer, const QString &name)
{
    return Json(answer).value(name).toString();
}
}

// The test authorization server itself: the sign-in and token tests trust it
// to refuse what a provider refuses.
class AuthorizationServerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void authorizeRefuses_data();
    void authorizeRefuses();
    void codeExchangeRefuses_data();
    void codeExchangeRefuses();
    void codeBuysTokensOnce();
    void refreshTokensRotate();
    void introspectionFollowsTokenLife();
    void confidentialClientNeedsItsSecret_data();
    void confidentialClientNeedsItsSecret();
    void failsOnRequest();
    void logHoldsNoSecret();

private:
    QUrlQuery authorizeFields(const QString &client, const QByteArray &verifier) const;
    // A code for the client, issued against verifier's challenge.
    QString code(const QString &client, const QByteArray &verifier);
    QUrlQuery exchangeFields(const QString &code, const QByteArray &verifier) const;
    // Tokens for the public client; empty object on failure.
    QJsonObject tokens();

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<AuthorizationServer> server;
};

void AuthorizationServerTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    server = std::make_unique<AuthorizationServer>(folder->path());
    QVERIFY2(server->start(), qPrintable(server->errorString()));
}

void AuthorizationServerTest::cleanup()
{
    server.reset();
}

QUrlQuery AuthorizationServerTest::authorizeFields(const QString &client, const QByteArray &verifier) const
{
    return QUrlQuery({{"response_type", "code"},
                      {"client_id", client},
                      {"redirect_uri", Redirect},
                      {"scope", "mail"},
                      {"state", "st4te"},
                      {"code_challenge", PkceChallenge(verifier)},
                      {"code_challenge_method", "S256"}});
}

QString AuthorizationServerTest::code(const QString &client, const QByteArray &verifier)
{
    QUrl url = server->authorizeUrl();
    url.setQuery(authorizeFields(client, verifier));
    const HttpAnswer answer = HttpGet(url);
    return answer.status == 302 ? answer.redirectFields().queryItemValue("code") : QString();
}

QUrlQuery AuthorizationServerTest::exchangeFields(const QString &code, const QByteArray &verifier) const
{
    return QUrlQuery({{"grant_type", "authorization_code"},
                      {"code", code},
                      {"redirect_uri", Redirect},
                      {"client_id", AuthorizationServer::publicClient()},
                      {"code_verifier", verifier}});
}

QJsonObject AuthorizationServerTest::tokens()
{
    const QByteArray verifier = NewPkceVerifier();
    const HttpAnswer answer = HttpPostForm(server->tokenUrl(),
                                           exchangeFields(code(AuthorizationServer::publicClient(), verifier), verifier));
    return answer.status == 200 ? Json(answer) : QJsonObject();
}

void AuthorizationServerTest::authorizeRefuses_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // empty: the field left out
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // in the redirect back
    QTest::newRow("unknown client") << "client_id" << "forged" << 400 << "";
    QTest::newRow("redirect off the loopback") << "redirect_uri" << "https://elsewhere.example/" << 400 << "";
    QTest::newRow("no PKCE challenge") << "code_challenge" << "" << 302 << "invalid_request";
    QTest::newRow("plain PKCE") << "code_challenge_method" << "plain" << 302 << "invalid_request";
    QTest::newRow("implicit flow") << "response_type" << "token" << 302 << "unsupported_response_type";
}

void AuthorizationServerTest::authorizeRefuses()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, status);
    QFETCH(QString, error);
    QUrlQuery fields = authorizeFields(AuthorizationServer::publicClient(), NewPkceVerifier());
    fields.removeAllQueryItems(field);
    if (!value.isEmpty())
        fields.addQueryItem(field, value);
    QUrl url = server->authorizeUrl();
    url.setQuery(fields);

    const HttpAnswer answer = HttpGet(url);
    QCOMPARE(answer.status, status);
    if (status == 302) {
        QCOMPARE(answer.location.adjusted(QUrl::RemoveQuery), QUrl(Redirect));
        QCOMPARE(answer.redirectFields().queryItemValue("error"), error);
        QCOMPARE(answer.redirectFields().queryItemValue("state"), QString("st4te"));
        QVERIFY(!answer.redirectFields().hasQueryItem("code"));
    }
    QCOMPARE(server->outcomes("/authorize").size(), 1);
    QVERIFY(server->outcomes("/authorize").constFirst() != "code");
}

void AuthorizationServerTest::codeExchangeRefuses_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // empty: the field left out
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("verifier of another challenge") << "code_verifier" << QString(NewPkceVerifier()) << 400
                                                   << "invalid_grant";
    QTest::newRow("no verifier") << "code_verifier" << "" << 400 << "invalid_grant";
    QTest::newRow("challenge sent as verifier") << "code_verifier" << "challenge" << 400 << "invalid_grant";
    QTest::newRow("another redirect") << "redirect_uri" << "http://127.0.0.1:9/other" << 400 << "invalid_grant";
    QTest::newRow("forged client") << "client_id" << "forged" << 401 << "invalid_client";
    QTest::newRow("forged code") << "code" << "forged" << 400 << "invalid_grant";
}

void AuthorizationServerTest::codeExchangeRefuses()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, status);
    QFETCH(QString, error);
    const QByteArray verifier = NewPkceVerifier();
    QUrlQuery fields = exchangeFields(code(AuthorizationServer::publicClient(), verifier), verifier);
    fields.removeAllQueryItems(field);
    if (value == "challenge")
        fields.addQueryItem(field, PkceChallenge(verifier));
    else if (!value.isEmpty())
        fields.addQueryItem(field, value);

    const HttpAnswer answer = HttpPostForm(server->tokenUrl(), fields);
    QCOMPARE(answer.status, status);
    QCOMPARE(Field(answer, "error"), error);
    QVERIFY(Field(answer, "access_token").isEmpty());
}

void AuthorizationServerTest::codeBuysTokensOnce()
{
    const QByteArray verifier = NewPkceVerifier();
    const QUrlQuery fields = exchangeFields(code(AuthorizationServer::publicClient(), verifier), verifier);
    const HttpAnswer first = HttpPostForm(server->tokenUrl(), fields);
    QCOMPARE(first.status, 200);
    QCOMPARE(Field(first, "token_type"), QString("Bearer"));
    QVERIFY(Field(first, "access_token").size() >= 32);
    QVERIFY(Field(first, "refresh_token").size() >= 32);
    QCOMPARE(Json(first).value("expires_in").toInt(), 3600);

    const HttpAnswer again = HttpPostForm(server->tokenUrl(), fields);
    QCOMPARE(again.status, 400);
    QCOMPARE(Field(again, "error"), QString("invalid_grant"));
}

void AuthorizationServerTest::refreshTokensRotate()
{
    const QString first = tokens().value("refresh_token").toString();
    QVERIFY(!first.isEmpty());
    const auto refresh = [this](const QString &token) {
        return HttpPostForm(server->tokenUrl(), QUrlQuery({{"grant_type", "refresh_token"},
                                                           {"refresh_token", token},
                                                           {"client_id", AuthorizationServer::publicClient()}}));
    };
    const HttpAnswer renewed = refresh(first);
    QCOMPARE(renewed.status, 200);
    const QString second = Field(renewed, "refresh_token");
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    QVERIFY(!Field(renewed, "access_token").isEmpty());

    const HttpAnswer replayed = refresh(first);
    QCOMPARE(replayed.status, 400);
    QCOMPARE(Field(replayed, "error"), QString("invalid_grant"));
    QCOMPARE(refresh(second).status, 200);

    QVERIFY(server->revokeRefreshTokens());
    QCOMPARE(Field(refresh(second), "error"), QString("invalid_grant"));
}

void AuthorizationServerTest::introspectionFollowsTokenLife()
{
    const QString token = tokens().value("access_token").toString();
    QVERIFY(!token.isEmpty());
    const auto introspect = [this](const QString &token) {
        return Json(HttpPostForm(server->introspectUrl(), QUrlQuery({{"token", token}}),
                                 {{"Authorization", "Basic ZG92ZWNvdDpzZWdyZXRv"}}));
    };
    const QJsonObject live = introspect(token);
    QCOMPARE(live.value("active").toBool(), true);
    QCOMPARE(live.value("username").toString(), AuthorizationServer::user());
    QCOMPARE(live.value("scope").toString(), QString("mail"));
    QCOMPARE(introspect("forged").value("active").toBool(true), false);

    QVERIFY(server->expireAccessTokens());
    QCOMPARE(introspect(token).value("active").toBool(true), false);
}

void AuthorizationServerTest::confidentialClientNeedsItsSecret_data()
{
    const QByteArray encoded = QUrl::toPercentEncoding(AuthorizationServer::confidentialSecret());
    QTest::addColumn<QString>("formSecret"); // empty: none in the form
    QTest::addColumn<QByteArray>("basic");   // the Authorization header, empty for none
    QTest::addColumn<int>("status");
    QTest::newRow("secret in the form") << AuthorizationServer::confidentialSecret() << QByteArray() << 200;
    QTest::newRow("secret in a basic header")
        << "" << "Basic " + (AuthorizationServer::confidentialClient().toUtf8() + ':' + encoded).toBase64() << 200;
    QTest::newRow("no secret") << "" << QByteArray() << 401;
    QTest::newRow("wrong secret") << "s3gr+to" << QByteArray() << 401;
    QTest::newRow("secret not form-encoded in the header")
        << ""
        << "Basic "
               + (AuthorizationServer::confidentialClient() + ':' + AuthorizationServer::confidentialSecret())
                     .toUtf8()
                     .toBase64()
        << 401;
}

void AuthorizationServerTest::confidentialClientNeedsItsSecret()
{
    QFETCH(QString, formSecret);
    QFETCH(QByteArray, basic);
    QFETCH(int, status);
    const QByteArray verifier = NewPkceVerifier();
    QUrlQuery fields = exchangeFields(code(AuthorizationServer::confidentialClient(), verifier), verifier);
    fields.removeAllQueryItems("client_id");
    if (basic.isEmpty())
        fields.addQueryItem("client_id", AuthorizationServer::confidentialClient());
    if (!formSecret.isEmpty())
        fields.addQueryItem("client_secret", QUrl::toPercentEncoding(formSecret));
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!basic.isEmpty())
        headers.append({"Authorization", basic});

    const HttpAnswer answer = HttpPostForm(server->tokenUrl(), fields, headers);
    QCOMPARE(answer.status, status);
    QCOMPARE(Field(answer, "error"), status == 200 ? QString() : QString("invalid_client"));
}

void AuthorizationServerTest::failsOnRequest()
{
    QVERIFY(server->failNextTokenRequests(2));
    QVERIFY(tokens().isEmpty());
    QVERIFY(tokens().isEmpty());
    QVERIFY(!tokens().isEmpty());
    QCOMPARE(server->outcomes("/token"),
             QStringList({"temporarily_unavailable", "temporarily_unavailable", "tokens"}));
}

void AuthorizationServerTest::logHoldsNoSecret()
{
    const QByteArray verifier = NewPkceVerifier();
    const QString issuedCode = code(AuthorizationServer::publicClient(), verifier);
    const QJsonObject issued = Json(HttpPostForm(server->tokenUrl(), exchangeFields(issuedCode, verifier)));
    QVERIFY(!issued.isEmpty());
    const QByteArray log = ReadBytes(folder->filePath("requests.log"));
    for (const QString &secret : {issued.value("access_token").toString(), issued.value("refresh_token").toString(),
                                  issuedCode, QString(verifier)})
        QVERIFY(!log.contains(secret.toUtf8()));
    QCOMPARE(server->outcomes("/authorize"), QStringList({"code"}));
    QCOMPARE(server->outcomes("/token"), QStringList({"tokens"}));
}

QTEST_GUILESS_MAIN(AuthorizationServerTest)
#include "tst_authorizationserver.moc"
