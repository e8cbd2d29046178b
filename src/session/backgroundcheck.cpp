/*
 * Runs one silent check of a POP3 mailbox at a time. It connects, reads the capabilities, and
 * switches to TLS when STLS is offered. It then logs in with a password or an OAuth2 token, lists
 * message ids (or only counts messages), reads the headers of up to MaxFetched new messages and
 * sends QUIT. BackgroundCheck owns at most one Round: Start creates and begins it, and the Round
 * reports back through RoundOver. Reply handlers queue each next step through Then, and every
 * ending goes through End. End's m_over flag turns later replies, timeouts and queued steps into
 * no-ops.
 */
#include "session/backgroundcheck.h"

#include "session/capabilityreply.h"
#include "session/cleartextconsent.h"
#include "session/headerfields.h"
#include "session/mailsocket.h"
#include "session/oauthmechanism.h"
#include "session/pop3dialogue.h"
#include "session/pop3replies.h"
#include "session/seenmessages.h"
#include "session/trustedcertificates.h"

#include <QSslCertificate>
#include <QTimer>

namespace {
const QString CrLf = QStringLiteral("\r\n");

// The server's status line, trimmed, is appended to failure texts so the user sees the server's
// own words.
QString Said(const Pop3Command &reply)
{
    return reply.status.trimmed();
}
} // namespace

// One round: a state machine driven by the replies, so that it never waits
// inside the event loop of whatever the window is doing.
class BackgroundCheck::Round : public QObject {
public:
    // Settings are copied from the owner here, so the setters only affect the next round. Seen
    // messages are kept per folder, host, port and login. A port that does not parse gives 0 to
    // SeenMessages.
    Round(BackgroundCheck &owner, const WatchAccount &account)
        : m_owner(owner)
        , m_account(account)
        , m_seen(owner.m_folder, account.host, account.port.trimmed().toUShort(), account.login)
    {
        m_socket.setTlsConfiguration(owner.m_tls);
        m_socket.setImplicitTlsPort(owner.m_implicitTlsPort);
        // The timer restarts on every command and every data arrival, so it measures silence from
        // the server, not the length of the round.
        m_timeOut.setSingleShot(true);
        m_timeOut.setInterval(owner.m_timeOutMs);
        connect(&m_timeOut, &QTimer::timeout, this, [this] { Fail(QStringLiteral("Il server non risponde")); });
        connect(&m_socket, &MailSocket::DataArrived, this, &Round::LineArrived);
        connect(&m_socket, &MailSocket::Closed, this, &Round::Closed);
        connect(&m_socket, &MailSocket::ConnectFailed, this, [this] {
            Fail(QStringLiteral("Connessione non riuscita: ") + ConnectFailureReason(m_socket.connectError()));
        });
        // CAPA is asked here only after StartTls, because StartTls is the only place m_triedTls is
        // set. On a connection that is encrypted from the start, the greeting handler asks
        // instead.
        connect(&m_socket, &MailSocket::Encrypted, this, [this] {
            // After STLS the capabilities are asked again (RFC 2595); on port 995 this is the first time.
            if (m_triedTls)
                AskCapabilities();
        });
        connect(&m_socket, &MailSocket::CertificateUnverified, this, &Round::CertificateUnverified);
    }

    // The greeting's handler is set before Connect, so the server's first line finds a command
    // waiting for it.
    void Begin()
    {
        m_seen.Load();
        m_socket.setHost(m_account.host);
        m_socket.setPort(m_account.port);
        m_dialogue.Begin()->onComplete = [this](const Pop3Command &greeting) {
            if (!greeting.positive())
                return Fail(QStringLiteral("Il server rifiuta la connessione: ") + Said(greeting));
            Then([this] { AskCapabilities(); });
        };
        // A connect that cannot start is reported on a queued call. A direct Fail would run
        // RoundOver and emit finished while Start is still inside Begin.
        const int started = m_socket.Connect();
        if (started != MailSocket::ConnectStarted) {
            const QString why = started == MailSocket::NoHost ? QStringLiteral("server non indicato")
                                                              : QStringLiteral("porta non valida");
            // Never before Start has returned.
            QMetaObject::invokeMethod(
                this, [this, why] { Fail(QStringLiteral("Connessione non riuscita: ") + why); },
                Qt::QueuedConnection);
            return;
        }
        m_timeOut.start();
    }

    // QUIT is written straight to the socket, bypassing the dialogue, so no handler waits for its
    // reply. Fail then ends the round and disconnects at once.
    void Abort()
    {
        // QUIT goes out if it can; the reply is of no interest any more.
        if (m_socket.isOpen())
            m_socket.Write(QStringLiteral("QUIT") + CrLf);
        Fail(QStringLiteral("Controllo interrotto dal controllo manuale"));
    }

private:
    CommandHandle Send(const QString &command, const ReplyShape &shape = ReplyShape::OneLine())
    {
        m_timeOut.start();
        return m_dialogue.Send(command + CrLf, shape);
    }

    // A reply the dialogue cannot match leaves it broken. That fails the round unless the round
    // has already ended.
    void LineArrived(int byteCount)
    {
        m_socket.Read(m_line, byteCount);
        m_timeOut.start();
        m_dialogue.Take(m_line);
        if (m_dialogue.broken() && !m_over)
            Fail(QStringLiteral("Risposta non valida dal server"));
    }

    // A close is expected only once Quit has set m_quitting. It then counts as Done even if QUIT's
    // reply never came.
    void Closed()
    {
        if (m_quitting)
            End(RoundResult::Outcome::Done, QString());
        else
            Fail(QStringLiteral("Connessione chiusa dal server"));
    }

    // Never a question in the background: a certificate the user has not trusted ends the round.
    void CertificateUnverified(const QSslCertificate &certificate, const QList<QSslError> &)
    {
        // The certificate is accepted only when its fingerprint matches the one remembered for
        // this peer host and port, ignoring case. A null certificate is never accepted. Anything
        // else skips the round instead of failing it.
        const TrustedCertificates trusted(m_owner.m_folder + TrustedCertificates::FileName);
        const QString remembered = trusted.Remembered(m_socket.peerHost(), m_socket.peerPort());
        if (!certificate.isNull() && remembered.compare(Fingerprint(certificate), Qt::CaseInsensitive) == 0) {
            m_socket.AcceptCertificate();
            return;
        }
        End(RoundResult::Outcome::Skipped, QStringLiteral("Certificato del server non verificato: controllo saltato"));
    }

    // STLS is tried at most once, and only on an unencrypted connection. The handler returns
    // before storing PIPELINING and SASL, so only the capabilities read after TLS are used.
    void AskCapabilities()
    {
        Send(QStringLiteral("CAPA"), CapabilitiesReply())->onComplete =
            [this](const Pop3Command &reply) {
                CapabilityReply capabilities;
                capabilities.TakeReply(reply.text);
                if (!m_socket.isEncrypted() && !m_triedTls && capabilities.Offers(QStringLiteral("STLS")))
                    return Then([this] { StartTls(); });
                m_pipelining = capabilities.Offers(QStringLiteral("PIPELINING"));
                m_mechanisms = capabilities.Arguments(QStringLiteral("SASL"));
                Then([this] { LogIn(); });
            };
    }

    void StartTls()
    {
        m_triedTls = true;
        Send(QStringLiteral("STLS"))->onComplete = [this](const Pop3Command &reply) {
            if (!reply.positive())
                return Fail(QStringLiteral("Il server rifiuta la connessione sicura: ") + Said(reply));
            m_socket.StartTls(); // Encrypted asks for the capabilities again
        };
    }

    // A bearer token is used whenever the account has one. Otherwise the password path runs, and
    // the round is skipped when PasswordMayGoUnasked refuses.
    void LogIn()
    {
        if (!m_account.bearerToken.isEmpty())
            return AuthenticateWithToken();
        if (!PasswordMayGoUnasked(m_socket, m_owner.m_folder + TrustedCertificates::FileName))
            return End(RoundResult::Outcome::Skipped,
                       QStringLiteral("La password andrebbe in chiaro: controllo saltato"));
        // With PIPELINING the three go out together; otherwise each after the reply before it.
        Send(QStringLiteral("USER ") + m_account.login)->onComplete = [this](const Pop3Command &reply) {
            if (!reply.positive())
                return Fail(QStringLiteral("Login rifiutato: ") + Said(reply));
            if (!m_pipelining)
                Then([this] { SendPassword(); });
        };
        // With pipelining, PASS (and after it UIDL) goes out right behind USER, without waiting
        // for USER's reply.
        if (m_pipelining)
            SendPassword();
    }

    // A refused token is not renewed within the round: the result says so,
    // and the next round asks for a new one.
    void AuthenticateWithToken()
    {
        // The token never goes out over an unencrypted connection, whatever the server offers.
        if (!m_socket.isEncrypted())
            return End(RoundResult::Outcome::Skipped, QStringLiteral("Il token OAuth2 andrebbe in chiaro: controllo saltato"));
        const OAuthMechanism mechanism = ChooseOAuthMechanism(m_mechanisms);
        if (mechanism == OAuthMechanism::None)
            return Fail(QStringLiteral("Il server non offre l'accesso OAuth2"));
        const QStringList opening = AuthOpeningLines(
            mechanism,
            InitialResponse(mechanism, m_account.login, m_account.bearerToken, m_socket.peerHost(), m_socket.peerPort()));
        // With a two-line opening, the second line is sent only when the first gets a
        // continuation. Any other reply goes straight to the normal handler.
        Send(opening.first())->onComplete = [this, mechanism, opening](const Pop3Command &reply) {
            if (opening.size() > 1 && IsContinuation(reply.status))
                return Then([this, mechanism, opening] { Send(opening.last())->onComplete = AuthReplyHandler(mechanism); });
            AuthReplyHandler(mechanism)(reply);
        };
    }

    std::function<void(const Pop3Command &)> AuthReplyHandler(OAuthMechanism mechanism)
    {
        return [this, mechanism](const Pop3Command &reply) {
            // A continuation after the token means the server refused it. It is answered with
            // ErrorChallengeAnswer, and the reply that follows is reported as the refusal.
            if (IsContinuation(reply.status)) {
                // The challenge carries the server's error; the -ERR that ends the exchange says it.
                return Then([this, mechanism] {
                    Send(QString::fromLatin1(ErrorChallengeAnswer(mechanism)))->onComplete =
                        [this](const Pop3Command &refusal) { TokenRefused(refusal); };
                });
            }
            if (!reply.positive())
                return TokenRefused(reply);
            Then([this] { ListIds(); });
        };
    }

    void TokenRefused(const Pop3Command &refusal)
    {
        // tokenRefused survives End, which clears only newCount and fresh.
        m_result.tokenRefused = true;
        Fail(QStringLiteral("Accesso OAuth2 rifiutato: ") + Said(refusal));
    }

    void SendPassword()
    {
        Send(QStringLiteral("PASS ") + m_account.password)->onComplete = [this](const Pop3Command &reply) {
            if (!reply.positive())
                return Fail(QStringLiteral("Password rifiutata: ") + Said(reply));
            if (!m_pipelining)
                Then([this] { ListIds(); });
        };
        if (m_pipelining)
            ListIds();
    }

    void ListIds()
    {
        // Ids are appended in the order the listing gives them, so m_uids.at(n - 1) is message n's
        // id.
        const CommandHandle uidl = Send(QStringLiteral("UIDL"), IdListingReply());
        uidl->onDataLine = [this](const QString &line) { m_uids << IdOfListingLine(line); };
        uidl->onComplete = [this](const Pop3Command &reply) {
            if (reply.positive())
                return Then([this] { FindNewById(); });
            // Without UIDL only the count can tell.
            Then([this] {
                Send(QStringLiteral("STAT"))->onComplete = [this](const Pop3Command &stat) {
                    if (!stat.positive())
                        return Fail(QStringLiteral("Risposta non valida dal server: ") + Said(stat));
                    // The count is the second word of the status line: "+OK 5 12034" gives 5. A
                    // non-numeric word gives 0.
                    const qsizetype count = stat.status.section(u' ', 1, 1, QString::SectionSkipEmpty).toLongLong();
                    Then([this, count] { FindNewByCount(count); });
                };
            });
        };
    }

    // Numbers are walked from highest to lowest, giving the newest-first order Fetch expects. On
    // an account's first round IsNew holds and nothing counts as fresh, but every id is still
    // recorded.
    void FindNewById()
    {
        QList<int> fresh;
        if (!m_seen.IsNew()) {
            for (int number = int(m_uids.size()); number >= 1; --number) {
                if (!m_seen.IsKnown(m_uids.at(number - 1)))
                    fresh << number;
            }
        }
        m_seen.RecordAnnounced(m_uids);
        Fetch(fresh);
    }

    // A negative previous count means none was recorded, so nothing is new. Example: before = 3
    // and count = 5 gives 5 then 4. A count at or below the previous one gives nothing.
    void FindNewByCount(qsizetype count)
    {
        QList<int> fresh;
        const qsizetype before = m_seen.MessageCount();
        if (before >= 0) {
            for (qsizetype number = count; number > before; --number)
                fresh << int(number);
        }
        m_seen.RecordMessageCount(count);
        Fetch(fresh);
    }

    // fresh: message numbers, newest first. The first round of an account
    // announces nothing: it learns what is there.
    void Fetch(const QList<int> &fresh)
    {
        // newCount counts every new message, but only the first MaxFetched, the newest, get their
        // headers read.
        m_result.newCount = fresh.size();
        m_toFetch = fresh.mid(0, BackgroundCheck::MaxFetched);
        m_fetched = 0;
        if (m_toFetch.isEmpty())
            return Quit();
        // With pipelining, every TOP goes out at once. Otherwise each one is sent from the reply
        // to the one before, with m_fetched as the index of the next.
        if (m_pipelining) {
            for (qsizetype i = 0; i < m_toFetch.size(); ++i)
                RequestTop(i);
        } else {
            RequestTop(0);
        }
    }

    void RequestTop(qsizetype index)
    {
        const int number = m_toFetch.at(index);
        // "TOP n 0" asks for the headers and no body lines. A refused TOP still counts toward
        // m_fetched, so Quit is always reached. When the count fallback was used, m_uids is empty
        // and value() gives an empty id.
        Send(QStringLiteral("TOP %1 0").arg(number), HeadersReply())->onComplete =
            [this, number](const Pop3Command &reply) {
                if (reply.positive()) {
                    const HeaderFields fields = ExtractHeaderFields(reply.text);
                    m_result.fresh.append({m_uids.value(number - 1), fields.From, fields.Subject});
                }
                ++m_fetched;
                if (m_fetched == m_toFetch.size())
                    Then([this] { Quit(); });
                else if (!m_pipelining)
                    Then([this] { RequestTop(m_fetched); });
            };
    }

    void Quit()
    {
        // Recorded before QUIT's reply: what was announced stays announced even if the close goes wrong.
        m_seen.Save();
        m_quitting = true;
        Send(QStringLiteral("QUIT"))->onComplete = [this](const Pop3Command &) {
            End(RoundResult::Outcome::Done, QString());
        };
    }

    void Fail(const QString &why) { End(RoundResult::Outcome::Failed, why); }

    // The next step goes out once the lines already received are all read:
    // a line that came with a reply but was not asked for must meet no command.
    void Then(std::function<void()> step)
    {
        // Queued, so the step runs after the current batch of lines. It is dropped if the round
        // has ended meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, step = std::move(step)] {
                if (!m_over)
                    step();
            },
            Qt::QueuedConnection);
    }

    // Each later call returns at once. Only a Done outcome keeps newCount and fresh. RoundOver is
    // called last, and it schedules this object's deletion.
    void End(RoundResult::Outcome outcome, const QString &why)
    {
        if (m_over)
            return;
        m_over = true;
        m_timeOut.stop();
        m_dialogue.End();
        m_socket.Disconnect();
        m_result.outcome = outcome;
        m_result.failure = why;
        if (outcome != RoundResult::Outcome::Done) {
            m_result.newCount = 0;
            m_result.fresh.clear();
        }
        m_owner.RoundOver(this, m_result);
    }

    BackgroundCheck &m_owner;
    WatchAccount m_account;
    MailSocket m_socket;
    // Lines the dialogue sends go straight to the socket.
    Pop3Dialogue m_dialogue{[this](const QString &line) { m_socket.Write(line); }};
    QString m_line;
    QTimer m_timeOut;
    SeenMessages m_seen;
    bool m_triedTls = false;
    bool m_pipelining = false;
    QStringList m_mechanisms; // SASL, as CAPA lists them
    bool m_quitting = false;
    bool m_over = false;
    QStringList m_uids; // by message number - 1
    QList<int> m_toFetch;
    qsizetype m_fetched = 0;
    RoundResult m_result;
};

BackgroundCheck::BackgroundCheck(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
{
}

// A round still running is deleted directly, along with its socket and timer.
BackgroundCheck::~BackgroundCheck()
{
    delete m_round;
}

void BackgroundCheck::Start(const WatchAccount &account)
{
    // A Start while a round is running is ignored, along with its account.
    if (m_round)
        return;
    m_round = new Round(*this, account);
    m_round->Begin();
}

bool BackgroundCheck::Running() const
{
    return m_round != nullptr;
}

void BackgroundCheck::Abort()
{
    if (m_round)
        m_round->Abort();
}

void BackgroundCheck::setTlsConfiguration(const QSslConfiguration &configuration)
{
    m_tls = configuration;
}

void BackgroundCheck::setImplicitTlsPort(quint16 port)
{
    m_implicitTlsPort = port;
}

void BackgroundCheck::setTimeOutMs(int milliseconds)
{
    m_timeOutMs = milliseconds;
}

// m_round is cleared before finished is emitted, so a handler of finished can call Start again.
void BackgroundCheck::RoundOver(Round *round, const RoundResult &result)
{
    // Often inside one of the round's own notifications: it goes once they are over.
    m_round = nullptr;
    round->deleteLater();
    emit finished(result);
}
