#include "signin/oauthsignin.h"

#include "signin/oauthproviders.h"
#include "signin/pkce.h"
#include "signin/tokenresponse.h"
#include "app/texthelpers.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>

using namespace std::chrono_literals;

namespace {
// Empty unless set, and then the desktop's default browser is used.
OAuthSignIn::BrowserOpener &Opener()
{
    static OAuthSignIn::BrowserOpener opener;
    return opener;
}

std::chrono::milliseconds &Limit()
{
    // Five minutes unless changed. It is read when a sign-in starts and again for the timeout
    // message.
    static std::chrono::milliseconds limit = 5min;
    return limit;
}

// what completes the Italian phrase, for example "di autorizzazione". An empty result means the
// address is acceptable.
QString AddressProblem(const QString &url, const QString &what)
{
    if (TrimBlanks(url).isEmpty())
        return QStringLiteral("Inserire l'indirizzo ") + what;
    if (!IsSafeOAuthAddress(url))
        return QStringLiteral("Errore, l'indirizzo %1 deve iniziare con https:// (http:// solo verso questo "
                              "computer)...")
            .arg(what);
    return {};
}

// Listens on 127.0.0.1 alone, whatever name the redirect address gives it.
class LoopbackReplyHandler : public QOAuthHttpServerReplyHandler {
public:
    // Port 0 lets the system pick a free port. The callback names m_host, so the redirect may say
    // localhost while the socket listens only on 127.0.0.1.
    LoopbackReplyHandler(const QString &host, QObject *parent)
        : QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, parent),
          m_host(host)
    {
    }

    QString callback() const override { return QStringLiteral("http://%1:%2/").arg(m_host).arg(port()); }

private:
    QString m_host;
};

QString DurationText(std::chrono::milliseconds duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    // Example: 300 s gives "5 minuti", 60 s gives "1 minuto", and 90 s gives "90 secondi" because
    // it is not a whole number of minutes.
    if (seconds >= 60 && seconds % 60 == 0)
        return seconds == 60 ? QStringLiteral("1 minuto") : QStringLiteral("%1 minuti").arg(seconds / 60);
    return seconds == 1 ? QStringLiteral("1 secondo") : QStringLiteral("%1 secondi").arg(seconds);
}

SignInResult Failure(const QString &error)
{
    SignInResult result;
    result.error = error;
    return result;
}
} // namespace

void OAuthSignIn::setBrowserOpener(BrowserOpener opener)
{
    Opener() = std::move(opener);
}

void OAuthSignIn::setTimeLimit(std::chrono::milliseconds limit)
{
    Limit() = limit;
}

std::chrono::milliseconds OAuthSignIn::timeLimit()
{
    return Limit();
}

// Returns only the first problem found, in the order client id, authorization address, token
// address. It is empty when all three are fine.
QString OAuthSignIn::settingsProblem(const OAuthSettings &settings)
{
    if (TrimBlanks(settings.clientId).isEmpty())
        return QStringLiteral("Inserire il client id");
    QString problem = AddressProblem(settings.authorizeUrl, QStringLiteral("di autorizzazione"));
    if (problem.isEmpty())
        problem = AddressProblem(settings.tokenUrl, QStringLiteral("dei token"));
    return problem;
}

OAuthSignIn::OAuthSignIn(const OAuthSettings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_network(new QNetworkAccessManager(this))
{
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, [this] {
        SignInResult result =
            Failure(QString::fromUtf8("Errore, l'accesso non si è concluso entro %1...").arg(DurationText(Limit())));
        result.outcome = SignInResult::Outcome::TimedOut;
        finish(result);
    });
}

OAuthSignIn::~OAuthSignIn()
{
    // Before the network manager it uses, which goes with the children.
    delete m_flow;
}

void OAuthSignIn::start()
{
    const QString problem = settingsProblem(m_settings);
    // No flow exists yet; finished is still delivered from the event loop.
    if (!problem.isEmpty()) {
        finish(Failure(problem));
        return;
    }
    const OAuthProvider &provider = OAuthProviderFor(m_settings.provider);
    // Owned by this object, but deleted explicitly in the destructor or later in finish.
    m_flow = new QOAuth2AuthorizationCodeFlow(m_network, this);
    // Only this machine may bring the code back.
    auto *handler = new LoopbackReplyHandler(provider.redirectHost, m_flow);
    // Fails when no local port could be bound; the flow made above is disposed of by finish.
    if (!handler->isListening()) {
        finish(Failure(QStringLiteral("Errore, nessuna porta locale libera per la risposta del browser...")));
        return;
    }
    handler->setCallbackText(QString::fromUtf8("Accesso ricevuto: si può chiudere questa pagina e tornare a Tallybox."));
    m_flow->setReplyHandler(handler);
    m_flow->setAuthorizationUrl(QUrl(TrimBlanks(m_settings.authorizeUrl)));
    m_flow->setAccessTokenUrl(QUrl(TrimBlanks(m_settings.tokenUrl)));
    m_flow->setClientIdentifier(TrimBlanks(m_settings.clientId));
    m_flow->setScope(TrimBlanks(m_settings.scope));

    // A fresh verifier for each sign-in. Only its S256 challenge goes to the browser, and the
    // verifier itself goes only with the token request.
    const QByteArray verifier = NewPkceVerifier();
    const QByteArray challenge = PkceChallenge(verifier);
    const auto extraFields = provider.extraAuthorizationFields;
    // Qt sends the secret as it stands; a form needs it encoded.
    const QByteArray encodedSecret = QUrl::toPercentEncoding(m_settings.clientSecret);
    // Captures copies, so the function does not depend on this object's members.
    m_flow->setModifyParametersFunction([verifier, challenge, extraFields, encodedSecret](
                                            QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *fields) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            fields->insert(QStringLiteral("code_challenge"), challenge);
            fields->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            for (const auto &[name, value] : extraFields)
                fields->insert(name, value);
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            fields->insert(QStringLiteral("code_verifier"), verifier);
            if (!encodedSecret.isEmpty())
                fields->insert(QStringLiteral("client_secret"), encodedSecret);
        }
    });

    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl &url) {
        // The address is passed on whether or not a browser could be opened.
        const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
        emit waitingAt(url, opened);
    });
    connect(m_flow, &QAbstractOAuth::granted, this, &OAuthSignIn::granted);
    connect(m_flow, &QAbstractOAuth2::error, this, [this](const QString &error, const QString &description) {
        // Qt hands the redirect's fields over still form-encoded.
        const auto decoded = [](QString field) {
            // Example: "User+cancelled%21" becomes "User cancelled!". Plus signs are replaced
            // before percent decoding, so an encoded "%2B" still ends up as a plus.
            return QUrl::fromPercentEncoding(field.replace(u'+', u' ').toUtf8());
        };
        TokenResponse refusal;
        refusal.error = decoded(error);
        refusal.errorDescription = decoded(description);
        finish(Failure(QStringLiteral("Errore, il server ha rifiutato l'accesso...\n") + RefusalReason(refusal)));
    });
    // Every reply of this manager arrives here, including the token request that ends in a grant.
    connect(m_network, &QNetworkAccessManager::finished, this, &OAuthSignIn::checkTokenReply);
    m_timeLimit.start(Limit());
    m_flow->grant();
}

void OAuthSignIn::cancel()
{
    SignInResult result;
    result.outcome = SignInResult::Outcome::Cancelled;
    finish(result);
}

// Qt only warns about a token request that went wrong and goes on waiting:
// once it has had its turn with the reply, a flow not granted has failed.
void OAuthSignIn::checkTokenReply(QNetworkReply *reply)
{
    // Status 0 means the request never got an HTTP answer.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString why;
    if (status == 0)
        why = QStringLiteral("Errore di connessione al server dei token...\n") + reply->errorString();
    else if (reply->error() != QNetworkReply::NoError)
        why = QStringLiteral("Errore, il server dei token ha rifiutato l'accesso...\n")
            + TokenRefusalText(status, ParseTokenResponse(reply->peek(reply->bytesAvailable())));
    else
        why = QStringLiteral("Errore, risposta non valida dal server dei token...");
    // Queued so that Qt's own handling of the same reply runs first. If that grants the flow,
    // m_finished is already set and this failure is dropped.
    QTimer::singleShot(0, this, [this, why] {
        if (!m_finished)
            finish(Failure(why));
    });
}

void OAuthSignIn::granted()
{
    SignInResult result;
    result.outcome = SignInResult::Outcome::Granted;
    result.accessToken = m_flow->token();
    result.expiry = m_flow->expirationAt();
    result.refreshToken = m_flow->refreshToken();
    // A grant without a refresh token is turned into a failure, because renewals depend on it.
    if (result.refreshToken.isEmpty())
        result = Failure(QStringLiteral("Errore, il server non ha rilasciato un token di rinnovo: senza, "
                                        "l'accesso non si potrebbe rinnovare..."));
    else if (!IsTokenText(result.accessToken) || !IsTokenText(result.refreshToken))
        result = Failure(QStringLiteral("Errore, risposta non valida dal server dei token..."));
    finish(result);
}

void OAuthSignIn::finish(SignInResult result)
{
    // Only the first outcome counts; later timeouts, errors and cancels do nothing.
    if (m_finished)
        return;
    m_finished = true;
    m_timeLimit.stop();
    // Stops checkTokenReply from running for the replies aborted just below.
    m_network->disconnect(this);
    // Qt hands a token reply's end to the reply handler without a guard: no
    // reply may end after the handler has gone.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->abort();
    // Null when the settings were rejected before a flow was created.
    if (m_flow) {
        m_flow->disconnect(this);
        // It may be in the middle of a signal: it and its listening port go later.
        m_flow->deleteLater();
    }
    // Always from the event loop, so that the receiver may delete the sign-in.
    QTimer::singleShot(0, this, [this, result] { emit finished(result); });
}
