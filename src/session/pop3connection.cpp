#include "session/pop3connection.h"

#include "signin/accesstokens.h"
#include "session/capabilityreply.h"
#include "session/cleartextconsent.h"
#include "session/coarseclock.h"
#include "session/pop3replies.h"
#include "session/sizetext.h"
#include "session/trustedcertificates.h"
#include "session/trustfile.h"

#include <QSslCertificate>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace {
const QString CrLf = QStringLiteral("\r\n");
// TOP commands in flight with PIPELINING, by their text: a distant server
// stays busy for a round trip even at 10000 messages (some 2500 commands).
constexpr qsizetype TopWindowBytes = 32 * 1024;
constexpr qsizetype MinTopsInFlight = 1024;
// Commands the system has not taken yet: past this, nothing more is written
// until replies come (RFC 2449 section 6.6: never pile up on a server that
// has stopped reading).
constexpr qint64 MaxUnsentBytes = 64 * 1024;
// The window's light flashes for what arrives at most this often.
constexpr qint64 ReceivingEveryMs = 10;
// Challenges answered within one AUTH: the error one, then a cancel (RFC 5034).
constexpr int ChallengesAnswered = 2;
// How long a refused token waits before it is renewed, for a close the server may send with its refusal.
constexpr int CloseGraceMs = 100;
// A RETR reply may run to twice its listed size (dot-stuffing, line ends a
// server counted as one byte) and this much more; with no size listed, to
// this many times what is kept of it.
constexpr qint64 MessageSlackBytes = 1024 * 1024;
constexpr qint64 UnlistedMessageFactor = 16;
// How often a RETR reply says how far it has come.
constexpr qint64 RetrievingEveryChars = 256 * 1024;
// Each reply has a deadline of its own, however its bytes trickle in: its
// status line within the time limit from when it is due (its command sent
// with nothing ahead of it, or the reply ahead complete), and the whole
// reply within twice the time limit and a second for every kilobyte. A slow
// but honest server on the poorest link still moves several kilobytes a
// second, so a big RETR that flows completes; one that trickles a byte at a
// time does not. A line that comes in pieces a little apart, as a busy
// server sends it, is well inside the bound. Between bytes the time limit
// holds as well.
constexpr qint64 WholeReplyTimeLimits = 2;
constexpr qint64 MinimumBytesPerSecond = 1024;

// "TOP number lines" and CR LF, written straight into its string: a check
// makes one for every message.
QString TopLine(int number, int lines)
{
    // Room for both numbers at their longest, the blanks and the line end.
    std::array<char, 32> text{'T', 'O', 'P', ' '};
    char *const last = text.data() + text.size() - 2;
    char *end = std::to_chars(text.data() + 4, last, number).ptr;
    if (end < last)
        *end++ = ' ';
    end = std::to_chars(end, last, lines).ptr;
    *end++ = '\r';
    *end++ = '\n';
    return QString::fromLatin1(text.data(), end - text.data());
}
} // namespace

Pop3Connection::Pop3Connection(QObject *parent)
    : Pop3Connection(*new MailSocket, parent)
{
    m_socket->setParent(this);
}

Pop3Connection::Pop3Connection(MailSocket &socket, QObject *parent)
    : QObject(parent)
    , m_socket(&socket)
    , m_dialogue([this](const QString &line) {
        m_outgoing += line;
        if (!m_batching)
            flush();
    })
{
    m_timeOut.setSingleShot(true);
    m_timeOut.setInterval(30000);
    connect(&m_timeOut, &QTimer::timeout, this, &Pop3Connection::timedOut);
    m_replyDeadline.setSingleShot(true);
    connect(&m_replyDeadline, &QTimer::timeout, this, &Pop3Connection::judgeReplyDeadline);
    connect(m_socket, &MailSocket::Connected, this, &Pop3Connection::socketConnected);
    m_socket->setLineReader(this);
    connect(m_socket, &MailSocket::Closed, this, &Pop3Connection::socketClosed);
    connect(m_socket, &MailSocket::ConnectFailed, this, &Pop3Connection::connectFailed);
    connect(m_socket, &MailSocket::Encrypted, this, &Pop3Connection::socketEncrypted);
    connect(m_socket, &MailSocket::CertificateUnverified, this, &Pop3Connection::certificateUnverified);
}

Pop3Connection::~Pop3Connection()
{
    pauseTimeLimits();
    if (!m_socket)
        return;
    // No signal or line may reach an owner that is going too.
    m_socket->disconnect(this);
    if (m_socket->lineReader() == this)
        m_socket->setLineReader(nullptr);
    if (m_state != State::Closed)
        m_socket->Disconnect();
}

void Pop3Connection::setTimeOutMs(int milliseconds)
{
    m_timeOut.setInterval(milliseconds);
}

void Pop3Connection::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_socket->setTlsConfiguration(configuration);
}

void Pop3Connection::setImplicitTlsPort(quint16 port)
{
    m_socket->setImplicitTlsPort(port);
}

void Pop3Connection::setTokenSources(TokenSource current, TokenSource renew)
{
    m_currentToken = std::move(current);
    m_renewToken = std::move(renew);
}

// --- opening and ending

void Pop3Connection::open(const Pop3Account &account)
{
    if (m_state != State::Closed)
        close();
    m_account = account;
    m_triedTls = false;
    m_pipelining = false;
    m_offersUidl = false;
    m_offersUser = false;
    m_offersUtf8 = false;
    m_seen = {};
    m_loginPipelined = false;
    m_loginWithCapa = false;
    m_flightRefused = false;
    m_mechanisms.clear();
    m_tokenRenewed = false;
    m_deletionsPending = 0;
    m_quitAnswered = false;
    m_repliesSeen = 0;
    m_state = State::Connecting;
    m_dialogue.Begin()->onComplete = [this](const Pop3Command &greeting) {
        if (!greeting.positive())
            return fail(Pop3Failure::Kind::GreetingRefused, greeting.status);
        emit stepReached(Step::Greeted);
        afterReceived([this] { askCapabilities(); });
    };
    m_socket->setHost(account.host);
    m_socket->setPort(account.port);
    m_socket->setTlsStart(account.security == Security::TlsFromStart ? MailSocket::TlsStart::Always
                          : account.security == Security::None       ? MailSocket::TlsStart::Never
                                                                     : MailSocket::TlsStart::ByPort);
    const int started = m_socket->Connect();
    if (started != MailSocket::ConnectStarted) {
        const QString why = started == MailSocket::NoHost ? QStringLiteral("server non indicato")
                                                          : QStringLiteral("porta non valida");
        // Never before open has returned.
        afterReceived([this, why] { fail(Pop3Failure::Kind::ConnectFailed, QString(), why); });
        return;
    }
    // The greeting is due from now.
    resumeTimeLimits();
}

void Pop3Connection::abort(Goodbye goodbye)
{
    if (m_state == State::Closed)
        return;
    if (goodbye == Goodbye::Quit && m_socket->isOpen() && m_state != State::Connecting && m_state != State::Quitting)
        m_socket->Write(QStringLiteral("QUIT") + CrLf);
    close();
}

void Pop3Connection::quit()
{
    if (m_state == State::Closed || m_state == State::Quitting)
        return;
    if (m_state == State::Connecting)
        return endSession();
    m_queue.clear();
    m_markers.clear();
    m_state = State::Quitting;
    send(QStringLiteral("QUIT") + CrLf)->onComplete = [this](const Pop3Command &reply) {
        m_quitAnswered = true;
        const bool lost = !reply.positive() && m_deletionsPending > 0;
        if (reply.positive() || lost)
            m_deletionsPending = 0;
        emit quitAnswered(reply.positive());
        if (lost)
            emit deletionsLost();
    };
    flush();
}

void Pop3Connection::close()
{
    ++m_generation;
    pauseTimeLimits();
    m_dialogue.End();
    m_socket->Disconnect();
    m_queue.clear();
    m_markers.clear();
    m_outgoing.clear();
    m_topsInFlight = 0;
    m_topBytesInFlight = 0;
    m_topsDelivered = 0;
    m_sentCount = 0;
    m_pumpScheduled = false;
    m_replyOverrun = false;
    m_tokenRefusal.clear();
    m_batching = false;
    m_state = State::Closed;
}

void Pop3Connection::endSession()
{
    const bool lost = m_deletionsPending > 0;
    m_deletionsPending = 0;
    close();
    if (lost)
        emit deletionsLost();
    emit closed();
}

void Pop3Connection::fail(Pop3Failure::Kind kind, const QString &serverLine, const QString &reason)
{
    if (m_state == State::Closed)
        return;
    // A server that does not take now what it took before is spoken to step by step next time.
    if (m_loginWithCapa && m_state != State::Ready && m_state != State::Quitting)
        forgetServer();
    using Kind = Pop3Failure::Kind;
    // A reply out of step, or one that never ends (its closing line went
    // missing), may have handed earlier replies to the wrong commands.
    const bool violation = kind == Kind::UnexpectedLine || kind == Kind::ReplyTooLong
        || (kind == Kind::NoAnswer && m_topsInFlight > 0);
    const Pop3Failure failure{kind, serverLine, reason, violation && m_pipelining && m_topsDelivered > 0};
    const bool lost = m_deletionsPending > 0;
    m_deletionsPending = 0;
    close();
    // A close is met together with the loss of the deletions; any other
    // failure comes first and takes them with it.
    if (lost && kind == Kind::Closed)
        emit deletionsLost();
    emit failed(failure);
    if (lost && kind != Kind::Closed)
        emit deletionsLost();
    emit closed();
}

// --- the socket's notifications

void Pop3Connection::socketConnected()
{
    if (m_state != State::Connecting)
        return;
    m_state = State::Greeting;
    m_replyDueAt = CoarseNowMs();
}

// Once for what one read brought, not for each of its lines: a check
// receives some twenty lines a message.
void Pop3Connection::BytesArrived()
{
    const qint64 now = CoarseNowMs();
    // A server that is still talking is not silent: the time limit counts from the latest bytes.
    if (m_timeOut.isActive())
        RestartTimer(&m_timeOut, m_timeOutStartedAt, now);
    if (now - m_lastActivityMs >= ReceivingEveryMs) {
        m_lastActivityMs = now;
        emit receiving();
    }
}

void Pop3Connection::DataArrived(int byteCount)
{
    const quint64 generation = m_generation;
    m_batching = true;
    m_handlingLine = true;
    if (const QLatin1StringView inPlace = m_socket->LineInPlace(); !inPlace.isEmpty()) {
        m_dialogue.Take(inPlace);
    } else {
        m_socket->Read(m_line, byteCount);
        m_dialogue.Take(m_line);
    }
    m_handlingLine = false;
    m_batching = false;
    if (generation != m_generation)
        return;
    // A reply is complete: the next one is due from now.
    if (m_dialogue.Completed() != m_repliesSeen) {
        m_repliesSeen = m_dialogue.Completed();
        m_replyDueAt = CoarseNowMs();
    }
    flush();
    if (m_dialogue.broken() || m_replyOverrun) {
        const bool tooLong = m_replyOverrun || m_dialogue.fault() == Pop3Dialogue::Fault::ReplyTooLong;
        fail(tooLong ? Pop3Failure::Kind::ReplyTooLong : Pop3Failure::Kind::UnexpectedLine, m_dialogue.faultLine());
        return;
    }
    if (m_state == State::Ready && !busy())
        m_timeOut.stop();
}

void Pop3Connection::socketClosed()
{
    using Kind = Pop3Failure::Kind;
    if (m_state == State::Quitting && m_quitAnswered)
        return endSession();
    // An idle session the server ends (its autologout timer) has failed nothing.
    if (m_state == State::Ready && !busy())
        return endSession();
    if (m_socket->droppedLongLine())
        return fail(Kind::LineTooLong);
    // The server said why before it went: that is what the user needs to read.
    if (!m_tokenRefusal.isEmpty())
        return fail(Kind::SignInNeeded, m_tokenRefusal);
    if (m_state == State::Negotiating && m_triedTls && !m_socket->isEncrypted())
        return fail(Kind::HandshakeFailed);
    fail(Kind::Closed);
}

void Pop3Connection::connectFailed()
{
    fail(Pop3Failure::Kind::ConnectFailed, QString(), ConnectFailureReason(m_socket->connectError()));
}

void Pop3Connection::socketEncrypted()
{
    emit encryptedNow();
    // After STLS the capabilities are asked again (RFC 2595): the answer given in clear no longer counts.
    if (m_triedTls && m_state == State::Negotiating)
        askCapabilities();
}

void Pop3Connection::certificateUnverified(const QSslCertificate &certificate, const QList<QSslError> &errors)
{
    if (certificate.isNull())
        return; // nothing to recognise it by again: the handshake fails
    const QString fingerprint = Fingerprint(certificate);
    QString remembered = TrustedCertificates(m_trustFilePath).Remembered(m_socket->peerHost(), m_socket->peerPort());
    // Consent to clear text is no certificate: one offered now is new, not changed.
    if (remembered == ClearTextConsentMark)
        remembered.clear();
    if (remembered.compare(fingerprint, Qt::CaseInsensitive) == 0) {
        m_socket->AcceptCertificate();
        return;
    }
    pauseTimeLimits();
    const quint64 generation = m_generation;
    const bool trusted = m_askCertificate && m_askCertificate(certificate, errors, remembered);
    if (generation != m_generation)
        return;
    if (!trusted)
        return fail(Pop3Failure::Kind::CertificateRefused);
    resumeTimeLimits();
    m_socket->AcceptCertificate();
}

void Pop3Connection::pauseTimeLimits()
{
    m_timeOut.stop();
    m_replyDeadline.stop();
}

void Pop3Connection::resumeTimeLimits()
{
    m_replyDueAt = CoarseNowMs();
    m_timeOut.start();
    m_replyDeadline.start(m_timeOut.interval());
}

// Judged when the earliest deadline could have passed, and again as it moves on.
void Pop3Connection::judgeReplyDeadline()
{
    const Pop3Command *reply = m_dialogue.Receiving();
    if (m_state == State::Closed || !reply)
        return;
    const qint64 timeLimit = m_timeOut.interval();
    const qint64 allowed = reply->started()
        ? WholeReplyTimeLimits * timeLimit + qint64(reply->received()) * 1000 / MinimumBytesPerSecond
        : timeLimit;
    const qint64 left = m_replyDueAt + allowed - CoarseNowMs();
    if (left > 0)
        return m_replyDeadline.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    timedOut();
}

void Pop3Connection::timedOut()
{
    using Kind = Pop3Failure::Kind;
    switch (m_state) {
    case State::Closed:
        return;
    case State::Connecting:
        return fail(Kind::ConnectFailed, QString(), QStringLiteral("Tempo scaduto"));
    case State::Greeting:
        return fail(Kind::NoGreeting);
    case State::Quitting:
        // A server that stays after answering QUIT has said all it had to.
        if (m_quitAnswered)
            return endSession();
        return fail(Kind::NoAnswer);
    default:
        return fail(Kind::NoAnswer);
    }
}

// --- writing

CommandHandle Pop3Connection::send(const QString &line, const ReplyShape &shape)
{
    const qint64 now = CoarseNowMs();
    RestartTimer(&m_timeOut, m_timeOutStartedAt, now);
    if (m_dialogue.InFlight() == 0)
        m_replyDueAt = now;
    if (!m_replyDeadline.isActive())
        m_replyDeadline.start(m_timeOut.interval());
    ++m_sentCount;
    return m_dialogue.Send(line, shape);
}

void Pop3Connection::flush()
{
    if (m_outgoing.isEmpty())
        return;
    m_socket->Write(m_outgoing);
    m_outgoing.clear();
}

void Pop3Connection::afterReceived(std::function<void()> step)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, step = std::move(step)] {
            // After QUIT nothing more goes out.
            if (generation == m_generation && m_state != State::Quitting)
                step();
        },
        Qt::QueuedConnection);
}

// --- capabilities, TLS and login

void Pop3Connection::askCapabilities()
{
    m_state = State::Negotiating;
    const std::optional<RememberedServer> remembered = m_triedTls ? std::nullopt : loginMayGoWithCapa();
    m_batching = remembered.has_value();
    send(QStringLiteral("CAPA") + CrLf, CapabilitiesReply())->onComplete = [this](const Pop3Command &reply) {
        takeCapabilities(reply);
    };
    if (!remembered)
        return;
    // In CAPA's write, as the server took them last time.
    m_loginWithCapa = true;
    m_pipelining = true;
    m_offersUser = true;
    m_offersUtf8 = remembered->utf8;
    logIn();
}

std::optional<RememberedServer> Pop3Connection::loginMayGoWithCapa() const
{
    if (m_account.signsInWithToken)
        return std::nullopt;
    const std::optional<RememberedServer> remembered =
        ServerMemory(m_memoryFolder).Recall(m_account.login, m_account.host, m_account.port);
    if (!remembered)
        return std::nullopt;
    const Security security = m_account.security;
    const bool stlsFirst =
        security == Security::StartTlsRequired || (security == Security::Automatic && remembered->stls);
    if ((!m_socket->isEncrypted() && stlsFirst) || !PasswordMayGoUnasked(*m_socket, m_trustFilePath))
        return std::nullopt;
    return remembered;
}

void Pop3Connection::takeCapabilities(const Pop3Command &reply)
{
    // A server that refuses CAPA is spoken to as before: no pipelining and,
    // on a clear connection, in clear.
    CapabilityReply capabilities;
    capabilities.TakeReply(reply.text);
    m_seen = {capabilities.Offers(QStringLiteral("UTF8")),
              capabilities.Offers(QStringLiteral("STLS")) && !m_socket->isEncrypted()};
    if (m_loginWithCapa) {
        // The login is on its way; what CAPA says now is remembered once it is accepted.
        m_pipelining = capabilities.Offers(QStringLiteral("PIPELINING"));
        m_offersUidl = capabilities.Offers(QStringLiteral("UIDL"));
        m_offersUser = capabilities.Offers(QStringLiteral("USER"));
        return;
    }
    const Security security = m_account.security;
    if (!m_socket->isEncrypted() && !m_triedTls && security != Security::None) {
        if (capabilities.Offers(QStringLiteral("STLS")))
            return afterReceived([this] { startTls(); });
        // Nothing more goes out in clear, USER least of all.
        if (security == Security::StartTlsRequired)
            return fail(Pop3Failure::Kind::StlsMissing);
    }
    m_pipelining = capabilities.Offers(QStringLiteral("PIPELINING"));
    m_offersUidl = capabilities.Offers(QStringLiteral("UIDL"));
    m_offersUser = capabilities.Offers(QStringLiteral("USER"));
    m_offersUtf8 = capabilities.Offers(QStringLiteral("UTF8"));
    m_mechanisms = capabilities.Arguments(QStringLiteral("SASL"));
    afterReceived([this] { logIn(); });
}

void Pop3Connection::startTls()
{
    m_triedTls = true;
    send(QStringLiteral("STLS") + CrLf)->onComplete = [this](const Pop3Command &reply) {
        if (!reply.positive())
            return fail(Pop3Failure::Kind::StlsRefused, reply.status);
        // Right inside the reply's notification, so that nothing the server
        // sends after it in clear is ever taken for its words.
        m_socket->StartTls();
    };
}

void Pop3Connection::logIn()
{
    m_state = State::LoggingIn;
    // RFC 6856: asked for before the login, so that headers with raw UTF-8
    // come as they are instead of a server's substitute message. A refusal
    // changes nothing: the session goes on as without it.
    if (m_offersUtf8) {
        m_offersUtf8 = false;
        // With pipelining it goes out in the login's own write.
        m_batching = m_pipelining;
        const CommandHandle utf8 = send(QStringLiteral("UTF8") + CrLf);
        if (!m_pipelining) {
            utf8->onComplete = [this](const Pop3Command &) { afterReceived([this] { logIn(); }); };
            return;
        }
        utf8->onComplete = [this](const Pop3Command &reply) { m_flightRefused |= !reply.positive(); };
    }
    if (m_account.signsInWithToken) {
        m_batching = false;
        flush();
        return logInWithToken();
    }
    if (!PasswordMayGoUnasked(*m_socket, m_trustFilePath)) {
        pauseTimeLimits();
        const quint64 generation = m_generation;
        const bool consented = m_askClearText && m_askClearText();
        if (generation != m_generation)
            return;
        if (!consented)
            return fail(Pop3Failure::Kind::ClearTextRefused);
        resumeTimeLimits();
    }
    // USER and PASS go together only when a refused USER cannot be followed
    // by the password: the server says in CAPA that it takes USER.
    sendUser(m_pipelining && m_offersUser);
}

void Pop3Connection::sendUser(bool withPassword)
{
    m_loginPipelined = withPassword;
    m_batching = true;
    send(QStringLiteral("USER ") + m_account.login + CrLf)->onComplete = [this, withPassword](const Pop3Command &reply) {
        if (!reply.positive())
            return fail(Pop3Failure::Kind::UserRefused, reply.status);
        emit stepReached(Step::UserAccepted);
        if (!withPassword)
            afterReceived([this] { sendPassword(); });
    };
    if (withPassword)
        sendPassword();
    m_batching = false;
    flush();
}

// Nothing goes out behind PASS before its reply: a server may hand the
// connection to another process once the login succeeds, and what came with
// the password is lost there. The owner's commands wait for loginDone.
void Pop3Connection::sendPassword()
{
    send(QStringLiteral("PASS ") + m_account.password + CrLf)->onComplete = [this](const Pop3Command &reply) {
        if (!reply.positive()) {
            // RFC 1939's polite end; its reply is of no interest.
            m_socket->Write(QStringLiteral("QUIT") + CrLf);
            return fail(Pop3Failure::Kind::PasswordRefused, reply.status);
        }
        emit stepReached(Step::PasswordAccepted);
        loginDone();
    };
}

void Pop3Connection::loginDone()
{
    rememberServer();
    m_state = State::Ready;
    emit loggedInNow();
    schedulePump();
}

// Only a login in one write, on the connection as the greeting found it, tells how the next one may go.
void Pop3Connection::rememberServer()
{
    if (!m_loginPipelined || m_triedTls)
        return;
    if (m_pipelining && m_offersUser && !m_flightRefused)
        ServerMemory(m_memoryFolder).Remember(m_account.login, m_account.host, m_account.port, m_seen);
    else
        forgetServer();
}

void Pop3Connection::forgetServer()
{
    ServerMemory(m_memoryFolder).Forget(m_account.login, m_account.host, m_account.port);
}

void Pop3Connection::logInWithToken()
{
    using Kind = Pop3Failure::Kind;
    if (!m_socket->isEncrypted())
        return fail(Kind::TokenNeedsTls);
    m_mechanism = ChooseOAuthMechanism(m_mechanisms);
    if (m_mechanism == OAuthMechanism::None)
        return fail(Kind::NoTokenMechanism, QString(),
                    m_mechanisms.isEmpty() ? QStringLiteral("Il server non elenca alcun meccanismo SASL")
                                           : QStringLiteral("Meccanismi SASL offerti: ") + m_mechanisms.join(u' '));
    authenticate(m_currentToken);
}

void Pop3Connection::authenticate(const TokenSource &source)
{
    // The user waits for the token server, not for the POP3 server.
    pauseTimeLimits();
    const quint64 generation = m_generation;
    const AccessTokenResult token = source ? source() : AccessTokenResult{};
    if (generation != m_generation)
        return;
    resumeTimeLimits();
    if (token.outcome != AccessTokenResult::Outcome::Ok) {
        const auto kind = token.outcome == AccessTokenResult::Outcome::SignInNeeded ? Pop3Failure::Kind::SignInNeeded
                                                                                    : Pop3Failure::Kind::TokenUnavailable;
        return fail(kind, m_tokenRefusal, token.detail);
    }
    if (!token.detail.isEmpty()) {
        emit refreshTokenNotKept(token.detail);
        if (generation != m_generation)
            return;
    }
    m_tokenRefusal.clear();
    const QByteArray response =
        InitialResponse(m_mechanism, m_account.login, token.token, m_socket->peerHost(), m_socket->peerPort());
    const QStringList opening = AuthOpeningLines(m_mechanism, response);
    send(opening.first() + CrLf)->onComplete = [this, opening](const Pop3Command &reply) {
        if (opening.size() > 1 && IsContinuation(reply.status)) {
            return afterReceived([this, opening] {
                send(opening.last() + CrLf)->onComplete = [this](const Pop3Command &next) { authReply(next, 0); };
            });
        }
        authReply(reply, 0);
    };
}

void Pop3Connection::authReply(const Pop3Command &reply, int challengesAnswered)
{
    // A challenge after the response carries the server's error; answered
    // as the mechanism requires, the server ends the exchange with -ERR.
    if (IsContinuation(reply.status) && challengesAnswered < ChallengesAnswered) {
        const QString answer = challengesAnswered == 0 ? QString::fromLatin1(ErrorChallengeAnswer(m_mechanism))
                                                       : QStringLiteral("*");
        return afterReceived([this, answer, challengesAnswered] {
            send(answer + CrLf)->onComplete = [this, challengesAnswered](const Pop3Command &next) {
                authReply(next, challengesAnswered + 1);
            };
        });
    }
    if (reply.positive() && !IsContinuation(reply.status)) {
        emit stepReached(Step::UserAccepted);
        emit stepReached(Step::PasswordAccepted);
        return loginDone();
    }
    tokenRefused(reply.status);
}

void Pop3Connection::tokenRefused(const QString &refusal)
{
    m_tokenRefusal = refusal;
    if (m_tokenRenewed)
        return fail(Pop3Failure::Kind::SignInNeeded, refusal);
    // Renewed only once a close right behind the refusal would have been
    // seen: such a server has ended the session, and a renewal would only
    // spend the refresh token (each renewal replaces it).
    const quint64 generation = m_generation;
    QTimer::singleShot(CloseGraceMs, this, [this, generation] {
        if (generation != m_generation || m_state == State::Quitting)
            return;
        if (!m_socket->isOpen())
            return fail(Pop3Failure::Kind::SignInNeeded, m_tokenRefusal);
        m_tokenRenewed = true;
        authenticate(m_renewToken);
    });
}

// --- the owner's commands

void Pop3Connection::enqueue(Queued command)
{
    if (m_state == State::Closed || m_state == State::Quitting)
        return;
    m_queue.push_back(std::move(command));
    // Asked from outside a notification, it goes out at once; from inside,
    // once the lines already received are read.
    if (m_handlingLine || m_pumpScheduled)
        return schedulePump();
    pump();
}

void Pop3Connection::schedulePump()
{
    if (m_pumpScheduled || m_state != State::Ready)
        return;
    m_pumpScheduled = true;
    afterReceived([this] {
        m_pumpScheduled = false;
        pump();
    });
}

void Pop3Connection::pump()
{
    if (m_state != State::Ready || m_queue.empty())
        return;
    m_batching = true;
    sendQueued();
    m_batching = false;
    flush();
    // What was queued may all have been skipped: then nothing is due.
    if (!busy())
        m_timeOut.stop();
}

void Pop3Connection::sendQueued()
{
    while (!m_queue.empty()) {
        if (!m_pipelining && m_dialogue.InFlight() > 0)
            return;
        const Queued &next = m_queue.front();
        if (next.top && m_topsInFlight >= MinTopsInFlight && m_topBytesInFlight >= TopWindowBytes)
            return;
        if (m_dialogue.InFlight() > 0 && m_socket->UnsentBytes() + m_outgoing.size() >= MaxUnsentBytes)
            return;
        Queued command = std::move(m_queue.front());
        m_queue.pop_front();
        if (command.onlyIf && !(this->*command.onlyIf)) {
            whenRepliesDone(std::move(command.onSkipped));
            continue;
        }
        sendCommand(std::move(command));
        if (!m_pipelining)
            return;
    }
}

void Pop3Connection::sendCommand(Queued command)
{
    const bool top = command.top;
    const bool countsDeletion = command.countsDeletion;
    const qsizetype bytes = command.line.size();
    if (top) {
        ++m_topsInFlight;
        m_topBytesInFlight += bytes;
    }
    const CommandHandle handle = send(command.line, command.shape);
    handle->onDataLine = std::move(command.onDataLine);
    handle->onComplete = [this, top, countsDeletion, bytes,
                          onReply = std::move(command.onReply)](const Pop3Command &reply) {
        if (countsDeletion && reply.positive())
            ++m_deletionsPending;
        if (top) {
            --m_topsInFlight;
            m_topBytesInFlight -= bytes;
            ++m_topsDelivered;
        }
        const quint64 generation = m_generation;
        // After QUIT the replies still due are read, and nothing comes of them.
        if (m_state != State::Quitting && onReply)
            onReply(reply);
        if (generation != m_generation)
            return;
        runMarkers();
        // Topped up in batches, not a command per reply.
        if (!top || m_topBytesInFlight <= TopWindowBytes / 2)
            schedulePump();
    };
}

void Pop3Connection::whenRepliesDone(std::function<void()> step)
{
    m_markers.push_back({m_sentCount, std::move(step)});
    if (repliesCompleted() >= m_sentCount)
        afterReceived([this] { runMarkers(); });
}

quint64 Pop3Connection::repliesCompleted() const
{
    return m_sentCount - quint64(m_dialogue.InFlight());
}

void Pop3Connection::runMarkers()
{
    const quint64 generation = m_generation;
    while (!m_markers.empty() && repliesCompleted() >= m_markers.front().first) {
        const std::function<void()> step = std::move(m_markers.front().second);
        m_markers.pop_front();
        if (m_state != State::Quitting)
            step();
        if (generation != m_generation)
            return;
    }
}

void Pop3Connection::list()
{
    auto lines = std::make_shared<QStringList>();
    auto totalBytes = std::make_shared<qint64>(0);
    Queued command;
    command.line = QStringLiteral("LIST") + CrLf;
    command.shape = ListingReply();
    command.onDataLine = [lines, totalBytes](const QString &line) {
        // Held at the largest total there is rather than wrapped round to a negative one.
        *totalBytes += std::min(BytesToCount(ListedSize(line)), std::numeric_limits<qint64>::max() - *totalBytes);
        lines->append(line);
    };
    command.onReply = [this, lines, totalBytes](const Pop3Command &reply) {
        if (!reply.positive())
            return fail(Pop3Failure::Kind::CommandRefused, reply.status);
        emit listed(*lines, *totalBytes);
    };
    enqueue(std::move(command));
}

void Pop3Connection::listIds(bool onlyWhenOffered)
{
    auto lines = std::make_shared<QStringList>();
    Queued command;
    command.line = QStringLiteral("UIDL") + CrLf;
    command.shape = IdListingReply();
    command.onDataLine = [lines](const QString &line) { lines->append(line); };
    command.onReply = [this, lines](const Pop3Command &reply) {
        emit idsListed(reply.positive() ? TrustedIds(*lines) : std::nullopt);
    };
    if (onlyWhenOffered)
        command.onlyIf = &Pop3Connection::m_offersUidl;
    command.onSkipped = [this] { emit idsListed(std::nullopt); };
    enqueue(std::move(command));
}

void Pop3Connection::stat()
{
    Queued command;
    command.line = QStringLiteral("STAT") + CrLf;
    command.onReply = [this](const Pop3Command &reply) {
        bool number = false;
        const qsizetype count = reply.status.section(u' ', 1, 1, QString::SectionSkipEmpty).toLongLong(&number);
        if (!reply.positive() || !number || count < 0)
            return fail(Pop3Failure::Kind::CommandRefused, reply.status);
        emit counted(count);
    };
    enqueue(std::move(command));
}

void Pop3Connection::fetchTops(const QList<int> &numbers, int lines)
{
    const ReplyShape shape = lines == 0 ? HeadersReply() : PreviewReply();
    for (const int number : numbers) {
        Queued command;
        command.line = TopLine(number, lines);
        command.shape = shape;
        command.top = true;
        command.onReply = [this, number](const Pop3Command &reply) {
            emit topFetched(number, reply.positive() ? reply.text : reply.status, reply.truncated);
        };
        enqueue(std::move(command));
    }
}

void Pop3Connection::confirmInStep()
{
    Queued command;
    command.line = QStringLiteral("NOOP") + CrLf;
    command.onReply = [this](const Pop3Command &reply) {
        // A NOOP is never refused in a session: the -ERR belonged to another command.
        if (!reply.positive())
            return fail(Pop3Failure::Kind::UnexpectedLine, reply.status);
        emit inStep();
    };
    // One command at a time: a line past a reply that came with it is read
    // before the next command goes out, and meets none.
    command.onlyIf = &Pop3Connection::m_pipelining;
    command.onSkipped = [this] { emit inStep(); };
    enqueue(std::move(command));
}

void Pop3Connection::deleteMessage(int number)
{
    Queued command;
    command.line = QStringLiteral("DELE %1").arg(number) + CrLf;
    command.onReply = [this, number](const Pop3Command &reply) {
        if (!reply.positive())
            return fail(Pop3Failure::Kind::CommandRefused, reply.status);
        emit deleted(number);
    };
    // Counted as the reply is read, even after QUIT: a close right behind it must know of it.
    command.countsDeletion = true;
    enqueue(std::move(command));
}

void Pop3Connection::retrieve(int number, qint64 listedBytes)
{
    struct Reception {
        QString text;
        qint64 received = 0;
        qint64 announced = 0;
        bool truncated = false;
    };
    auto reception = std::make_shared<Reception>();
    const qint64 limit = listedBytes > 0 ? 2 * std::min(listedBytes, MaxListedBytes) + MessageSlackBytes
                                         : UnlistedMessageFactor * MessageBudget;
    Queued command;
    command.line = QStringLiteral("RETR %1").arg(number) + CrLf;
    command.shape = MessageReply();
    command.onDataLine = [this, number, reception, limit](const QString &line) {
        reception->received += line.size();
        if (!reception->truncated && reception->text.size() + line.size() <= MessageBudget) {
            reception->text += line;
        } else if (!reception->truncated) {
            reception->truncated = true;
            reception->text += QStringLiteral("[...]") + CrLf;
        }
        // Ended once the dialogue has taken the line.
        if (reception->received > limit)
            m_replyOverrun = true;
        if (reception->received - reception->announced >= RetrievingEveryChars) {
            reception->announced = reception->received;
            emit retrieving(number, reception->received);
        }
    };
    command.onReply = [this, number, reception](const Pop3Command &reply) {
        if (!reply.positive())
            return emit retrieved(number, reply.status, false);
        QString whole = reply.status;
        whole += reception->text;
        reception->text.clear();
        whole += QStringLiteral(".") + CrLf;
        emit retrieved(number, whole, reception->truncated);
    };
    enqueue(std::move(command));
}
