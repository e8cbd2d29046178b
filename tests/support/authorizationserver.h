#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// Runs tests/support/authserver.py, the OAuth2 authorization server of the
// tests, on a loopback port the system picks. Its port file and request log
// live in the state folder; the destructor stops it.
class AuthorizationServer {
public:
    // The public client every server knows, and a confidential one with its secret.
    static QString publicClient() { return QStringLiteral("tallybox-test"); }
    static QString confidentialClient() { return QStringLiteral("tallybox-riservato"); }
    // Characters that a form must encode, so that a secret sent raw is refused.
    static QString confidentialSecret() { return QStringLiteral("s3gr+to&=%20"); }
    static QString user() { return QStringLiteral("alice@example.org"); }

    explicit AuthorizationServer(const QString &stateFolder);
    ~AuthorizationServer();

    AuthorizationServer(const AuthorizationServer &) = delete;
    AuthorizationServer &operator=(const AuthorizationServer &) = delete;

    // Starts the server, with its access tokens living accessLifetime seconds,
    // and waits a few seconds at most for its port. False, with errorString()
    // telling why, when it cannot.
    bool start(int accessLifetime = 3600);
    void stop();
    QString errorString() const { return m_error; }

    QUrl url(const QString &path = QString()) const;
    QUrl authorizeUrl() const { return url(QStringLiteral("/authorize")); }
    QUrl tokenUrl() const { return url(QStringLiteral("/token")); }
    QUrl introspectUrl() const { return url(QStringLiteral("/introspect")); }

    // The test controls: every access token expires, the next count token
    // requests fail with 503, every refresh token stops working.
    bool expireAccessTokens();
    bool failNextTokenRequests(int count);
    bool revokeRefreshTokens();
    // The next reply that hands out tokens carries these JSON fields instead
    // of its own, whatever they hold (line ends, non-Latin-1, ...).
    bool answerNextTokenRequestWith(const QJsonObject &fields);

    // One object per request so far, in order (method, path, grant_type,
    // client_id, outcome), with no secret in it.
    QList<QJsonObject> requests() const;
    // The outcomes of the requests to a path, in order.
    QStringList outcomes(const QString &path) const;

private:
    bool post(const QString &path);

    QString m_stateFolder;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
