#pragma once

#include "accounts/accountsettings.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QOAuth2AuthorizationCodeFlow;
class QUrl;

struct SignInResult {
    enum class Outcome { Granted, Failed, Cancelled, TimedOut } outcome = Outcome::Failed;
    QString accessToken;
    QDateTime expiry; // invalid when the server named no lifetime
    QString refreshToken;
    QString error; // for the user when Failed (Italian, no secret in it)
};

// One sign-in with the authorization-code flow: the browser shows the
// provider's page, which sends the code back to a port of this machine's
// loopback; the code and the PKCE verifier then buy the tokens. Ends with
// exactly one finished signal.
class OAuthSignIn : public QObject {
    Q_OBJECT

public:
    // True when a browser took the address.
    using BrowserOpener = std::function<bool(const QUrl &)>;

    // Process-wide: how the provider's page is opened (an empty opener: the
    // desktop's browser) and how long the user has to sign in there.
    static void setBrowserOpener(BrowserOpener opener);
    static void setTimeLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds timeLimit();

    explicit OAuthSignIn(const OAuthSettings &settings, QObject *parent = nullptr);
    ~OAuthSignIn() override;

    // The first problem that keeps the settings from a sign-in, for the
    // user; empty when there is none.
    static QString settingsProblem(const OAuthSettings &settings);

    void start();
    void cancel();

signals:
    void finished(const SignInResult &result);
    // The provider's page is at address, handed to the browser or not (a
    // browser opener that starts and shows nothing cannot be told apart): the
    // user may take it to one by hand. The wait goes on.
    void waitingAt(const QUrl &address, bool browserOpened);

private:
    void checkTokenReply(QNetworkReply *reply);
    void finish(SignInResult result);
    void granted();

    OAuthSettings m_settings;
    QNetworkAccessManager *m_network;
    QPointer<QOAuth2AuthorizationCodeFlow> m_flow;
    QTimer m_timeLimit;
    bool m_finished = false;
};
Q_DECLARE_METATYPE(SignInResult)
