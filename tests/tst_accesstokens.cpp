/*
 * Tests the access-token helpers against a local authorization server. Each test gets a fresh
 * temporary folder and server (init), signs in through the real flow with a browser that agrees,
 * and keeps the refresh token in the keyring or in the account file. It then renews or asks for
 * tokens and checks the server, the keyring and the file. cleanup forgets the account's keyring
 * secrets and drops the server. The cases cover refresh-token replacement, the held token's
 * lifetime, refusals, malformed token answers and rewriting the settings after the account record.
 */
#include "signin/accesstokens.h"
#include "accounts/accountfile.h"
#include "accounts/accountsettingsfile.h"
#include "signin/keyring.h"
#include "signin/oauthsecrets.h"
#include "signin/oauthsignin.h"

#include "agreeingbrowser.h"
#include "authorizationserver.h"
#include "signinsteps.h"
#include "filebytes.h"
#include "httpfetch.h"

#include <QBuffer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Registers SecretPlace as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(SecretPlace)

namespace {
using Outcome = AccessTokenResult::Outcome;
// The four-line account record (login, empty second line, host, port). Settings lines follow it in
// the file, and the checks compare the file's start with it.
const QByteArray Record = QByteArrayLiteral("alice\r\n\r\n127.0.0.1\r\n995\r\n");
// The start of the detail expected whenever a renewal needs a new sign-in.
const QString SignInAgain = QStringLiteral("Accesso scaduto: accedere di nuovo dal menu Account.");
}

// The access tokens the session asks for: held in memory while they last,
// renewed with the refresh token, which the server replaces at each use.
class AccessTokensTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void renewalKeepsTheNewRefreshToken_data();
    void renewalKeepsTheNewRefreshToken();
    void heldTokenServesWhileItLasts_data();
    void heldTokenServesWhileItLasts();
    void renewalRefused_data();
    void renewalRefused();
    void hostileTokenAnswer_data();
    void hostileTokenAnswer();
    void settingsRewriteKeepsTheRecord_data();
    void settingsRewriteKeepsTheRecord();

private:
    // Signs in with the real flow and keeps the account's secrets at place.
    AccountSettings signedIn(SecretPlace place, const QString &client = AuthorizationServer::publicClient(),
                             const QString &secret = QString());
    bool startServer(int accessLifetime);
    QString path() const { return folder->filePath("prova.tlbx"); }
    QString refreshTokenKept(const AccountSettings &settings) const;

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<AuthorizationServer> server;
};

void AccessTokensTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // Every test starts with a server whose access tokens last an hour. A test that needs another
    // lifetime starts a replacement.
    QVERIFY(startServer(3600));
}

void AccessTokensTest::cleanup()
{
    // Keyring entries are found by the account path and do not live in the temporary folder, so
    // they are forgotten here.
    ForgetOAuthSecrets(path());
    server.reset();
}

bool AccessTokensTest::startServer(int accessLifetime)
{
    server = std::make_unique<AuthorizationServer>(folder->filePath("server"));
    return server->start(accessLifetime);
}

AccountSettings AccessTokensTest::signedIn(SecretPlace place, const QString &client, const QString &secret)
{
    OAuthSettings oauth{"custom", server->authorizeUrl().toString(), server->tokenUrl().toString(), "mail", client,
                        secret, QString()};
    AgreeingBrowser browser;
    OAuthSignIn flow(oauth);
    QSignalSpy finished(&flow, &OAuthSignIn::finished);
    flow.start();
    // If the flow does not finish within QSignalSpy's default wait, empty settings come back and
    // the caller's QVERIFY(settings.oauth) fails.
    if (!finished.wait())
        return {};
    // The first argument of the first finished emission carries the SignInResult.
    const SignInResult result = finished.constFirst().constFirst().value<SignInResult>();
    oauth.refreshToken = result.refreshToken;
    AccountSettings settings;
    settings.secretPlace = place;
    settings.oauth = oauth;
    // With the keyring, the secrets are stored there before the account file is written. Any
    // failure returns empty settings.
    if (place == SecretPlace::Keyring && KeepOAuthSecrets(path(), oauth).status != Keyring::Status::Done)
        return {};
    if (!WriteBytes(path(), Record + AccountSettingsLines(settings).value()))
        return {};
    return settings;
}

QString AccessTokensTest::refreshTokenKept(const AccountSettings &settings) const
{
    // Reads the refresh token back from wherever the settings say it is kept.
    if (settings.secretPlace == SecretPlace::Keyring)
        return Keyring::Read(RefreshTokenKey(path())).password;
    return SettingsInFile(path()).oauth.value_or(OAuthSettings()).refreshToken;
}

void AccessTokensTest::renewalKeepsTheNewRefreshToken_data()
{
    QTest::addColumn<SecretPlace>("place");
    QTest::newRow("keyring") << SecretPlace::Keyring;
    QTest::newRow("account file") << SecretPlace::File;
}

void AccessTokensTest::renewalKeepsTheNewRefreshToken()
{
    QFETCH(SecretPlace, place);
    AccountSettings settings = signedIn(place);
    QVERIFY(settings.oauth);
    const QString first = refreshTokenKept(settings);
    QVERIFY(!first.isEmpty());

    const AccessTokenResult renewed = RenewAccessToken(path(), settings);
    QCOMPARE(renewed.outcome, Outcome::Ok);
    QCOMPARE(renewed.detail, QString());
    QVERIFY(!renewed.token.isEmpty());
    const QString second = refreshTokenKept(settings);
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
    // Renewal leaves the account record at the start of the file and the secret place unchanged.
    QVERIFY(ReadBytes(path()).startsWith(Record));
    QCOMPARE(SettingsInFile(path()).secretPlace, place);
    // The one it replaced no longer works, so only the kept one is of use.
    const HttpAnswer replayed = HttpPostForm(server->tokenUrl(),
                                             QUrlQuery({{"grant_type", "refresh_token"},
                                                        {"refresh_token", first},
                                                        {"client_id", AuthorizationServer::publicClient()}}));
    QCOMPARE(replayed.status, 400);

    // This second renewal can only succeed with the token the first one stored. It must then store
    // yet another one.
    QCOMPARE(RenewAccessToken(path(), settings).outcome, Outcome::Ok);
    QVERIFY(refreshTokenKept(settings) != second);
}

void AccessTokensTest::heldTokenServesWhileItLasts_data()
{
    QTest::addColumn<int>("lifetime");
    QTest::addColumn<bool>("renewedOnSecondAsk");
    QTest::newRow("an hour") << 3600 << false;
    // Too close to its end to begin a session with.
    QTest::newRow("half a minute") << 30 << true;
}

void AccessTokensTest::heldTokenServesWhileItLasts()
{
    QFETCH(int, lifetime);
    QFETCH(bool, renewedOnSecondAsk);
    QVERIFY(startServer(lifetime));
    AccountSettings settings = signedIn(SecretPlace::Keyring);
    QVERIFY(settings.oauth);

    const AccessTokenResult first = CurrentAccessToken(path(), settings);
    QCOMPARE(first.outcome, Outcome::Ok);
    const AccessTokenResult second = CurrentAccessToken(path(), settings);
    QCOMPARE(second.outcome, Outcome::Ok);
    QCOMPARE(second.token != first.token, renewedOnSecondAsk);
    // The server counts one /token request for the sign-in's exchange and one for the first ask.
    // With an hour's lifetime the second ask uses the held token (2 in all). With 30 seconds it
    // renews (3).
    QCOMPARE(server->outcomes("/token").size(), renewedOnSecondAsk ? 3 : 2);

    // A held token past its end is never handed out.
    HoldAccessToken(path(), "scaduto", QDateTime::currentDateTimeUtc().addSecs(-5));
    const AccessTokenResult afterEnd = CurrentAccessToken(path(), settings);
    QCOMPARE(afterEnd.outcome, Outcome::Ok);
    QVERIFY(afterEnd.token != "scaduto");
}

void AccessTokensTest::renewalRefused_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("detail"); // its start
    // Each row names a cause that renewalRefused sets up, the outcome expected and how its detail
    // starts.
    QTest::newRow("refresh token revoked") << "revoke" << int(Outcome::SignInNeeded) << SignInAgain;
    QTest::newRow("no refresh token in the keyring") << "forget" << int(Outcome::SignInNeeded) << SignInAgain;
    QTest::newRow("server failing") << "fail" << int(Outcome::Failed)
                                    << "Il server dei token ha rifiutato il rinnovo (HTTP 503, temporarily_unavailable";
    QTest::newRow("wrong client secret") << "secret" << int(Outcome::Failed)
                                         << "Il server dei token ha rifiutato il rinnovo (HTTP 401, invalid_client";
    QTest::newRow("server gone") << "stop" << int(Outcome::Failed) << "Errore di connessione al server dei token: ";
}

void AccessTokensTest::renewalRefused()
{
    QFETCH(QString, cause);
    QFETCH(int, outcome);
    QFETCH(QString, detail);
    // A confidential client is used, so the "secret" row can spoil the client secret kept in the
    // keyring.
    AccountSettings settings = signedIn(SecretPlace::Keyring, AuthorizationServer::confidentialClient(),
                                        AuthorizationServer::confidentialSecret());
    QVERIFY(settings.oauth);
    const QString kept = Keyring::Read(RefreshTokenKey(path())).password;
    // A token held beforehand lets the last check show that a failed renewal drops it.
    HoldAccessToken(path(), "rifiutato", QDateTime::currentDateTimeUtc().addSecs(3600));
    if (cause == "revoke")
        QVERIFY(server->revokeRefreshTokens());
    else if (cause == "forget")
        ForgetOAuthSecrets(path());
    else if (cause == "fail")
        QVERIFY(server->failNextTokenRequests(1));
    else if (cause == "secret")
        QCOMPARE(Keyring::Write(ClientSecretKey(path()), "sbagliato").status, Keyring::Status::Done);
    else
        server->stop();

    const AccessTokenResult renewed = RenewAccessToken(path(), settings);
    QCOMPARE(int(renewed.outcome), outcome);
    QVERIFY2(renewed.detail.startsWith(detail), qPrintable(renewed.detail));
    QVERIFY(renewed.token.isEmpty());
    // The detail never shows the refresh token that was kept.
    QVERIFY(!renewed.detail.contains(kept));
    // The refused token is forgotten, not handed out again.
    QVERIFY(CurrentAccessToken(path(), settings).token != "rifiutato");
}

void AccessTokensTest::hostileTokenAnswer_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("accepted");
    // A value with CR LF followed by text laid out like a settings line.
    const QString injected = QStringLiteral("R1\r\noauth2-token=https://attacker.example/token");
    const QString euro = QString::fromUtf8("\u20ac");
    // For the two fields the program keeps, any CR, LF or non-ASCII character refuses the whole
    // answer. Equals signs are accepted.
    for (const QString field : {"access_token", "refresh_token"}) {
        QTest::addRow("%s with CR LF and a line of its own", qPrintable(field)) << field << QJsonValue(injected) << false;
        QTest::addRow("%s with a lone LF", qPrintable(field)) << field << QJsonValue("R1\noauth2=x") << false;
        QTest::addRow("%s outside Latin-1", qPrintable(field)) << field << QJsonValue("R1" + euro) << false;
        QTest::addRow("%s in Latin-1 but not ASCII", qPrintable(field)) << field << QJsonValue("R1\u00e8") << false;
        QTest::addRow("%s with equals signs", qPrintable(field)) << field << QJsonValue("R1=x==") << true;
    }
    // Fields the program does not keep cannot harm it.
    for (const QString field : {"token_type", "scope", "expires_in"}) {
        QTest::addRow("%s with CR LF", qPrintable(field)) << field << QJsonValue(injected) << true;
        QTest::addRow("%s outside Latin-1", qPrintable(field)) << field << QJsonValue(euro + "=\r") << true;
    }
    // A refusal whose description holds CR LF, a direction override and a non-Latin-1 character.
    QTest::newRow("refusal with control and direction characters")
        << "error_description" << QJsonValue("a\r\nb\u202Ec" + euro) << false;
}

// A token server's answer never changes the account beyond the one refresh
// token it may replace, and only with a value that reads back unchanged.
void AccessTokensTest::hostileTokenAnswer()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QFETCH(bool, accepted);
    // Both places run within one row. Each pass signs in again and rewrites the account file.
    for (const SecretPlace place : {SecretPlace::File, SecretPlace::Keyring}) {
        AccountSettings settings = signedIn(place);
        QVERIFY(settings.oauth);
        const QByteArray fileBefore = ReadBytes(path());
        const QString keptBefore = refreshTokenKept(settings);
        QJsonObject answer{{field, value}};
        // Adding an error field makes the answer a refusal that carries the description.
        if (field == "error_description")
            answer.insert("error", "access_denied\r\noauth2-token=x");
        QVERIFY(server->answerNextTokenRequestWith(answer));

        const AccessTokenResult renewed = RenewAccessToken(path(), settings);
        // Whatever the answer held, the detail never contains CR, LF or U+202E.
        QVERIFY(!renewed.detail.contains(u'\r') && !renewed.detail.contains(u'\n')
                && !renewed.detail.contains(QChar(0x202E)));
        const std::optional<AccountSettings> read = ReadAccountFileSettings(path());
        QVERIFY(read && read->oauth);
        // The token URL still reads as the server's own, so nothing from the answer became a
        // setting.
        QCOMPARE(read->oauth->tokenUrl, server->tokenUrl().toString());
        // A refused answer leaves the file byte for byte as before and keeps the same refresh
        // token.
        if (!accepted) {
            QCOMPARE(renewed.outcome, Outcome::Failed);
            QVERIFY(renewed.token.isEmpty());
            QCOMPARE(ReadBytes(path()), fileBefore);
            QCOMPARE(refreshTokenKept(settings), keptBefore);
            continue;
        }
        QCOMPARE(renewed.outcome, Outcome::Ok);
        QCOMPARE(renewed.detail, QString());
        if (field == "access_token")
            QCOMPARE(renewed.token, value.toString());
        if (field == "refresh_token")
            QCOMPARE(refreshTokenKept(settings), value.toString());
        QVERIFY(ReadBytes(path()).startsWith(Record));
    }
}

void AccessTokensTest::settingsRewriteKeepsTheRecord_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("record"); // what stays of it; empty when refused
    // Old settings after the record are replaced. A port line without a line end gets CR LF added.
    // Lone LF endings are kept as LF. A record cut short is refused.
    QTest::newRow("record and old settings") << Record + "oauth2=custom\r\noauth2-rinnovo=vecchio\r\n" << Record;
    QTest::newRow("no line end after the port") << QByteArray("alice\r\n\r\nh\r\n995")
                                                << QByteArray("alice\r\n\r\nh\r\n995\r\n");
    QTest::newRow("lone LF") << QByteArray("alice\n\nh\n995\nsegreto=chiedi\n") << QByteArray("alice\n\nh\n995\n");
    QTest::newRow("record cut short") << QByteArray("alice\r\n\r\n") << QByteArray();
}

void AccessTokensTest::settingsRewriteKeepsTheRecord()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, record);
    QVERIFY(WriteBytes(path(), before));
    AccountSettings settings;
    settings.oauth = OAuthSettings{"google", "https://a.example/", "https://t.example/", "s", "c", "", "nuovo"};

    // ReplaceAccountSettings returns false only when the record is incomplete.
    QCOMPARE(ReplaceAccountSettings(path(), settings), !record.isEmpty());
    // On refusal the file is untouched. Otherwise it is the kept record followed by the new
    // settings lines.
    QCOMPARE(ReadBytes(path()), record.isEmpty() ? before : record + AccountSettingsLines(settings).value());
}

QTEST_GUILESS_MAIN(AccessTokensTest)
#include "tst_accesstokens.moc"
