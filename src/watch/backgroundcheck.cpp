#include "watch/backgroundcheck.h"

#include "signin/accesstokens.h"
#include "session/headerfields.h"
#include "session/pop3connection.h"
#include "watch/seenmessages.h"
#include "session/trustedcertificates.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
QString Said(const QString &line)
{
    return line.trimmed();
}

// The failure as the tray says it; empty for the kinds that skip the round.
QString FailureText(const Pop3Failure &failure)
{
    using Kind = Pop3Failure::Kind;
    switch (failure.kind) {
    case Kind::ConnectFailed:
        return QStringLiteral("Connessione non riuscita: ") + failure.reason;
    case Kind::NoAnswer:
    case Kind::NoGreeting:
        return QStringLiteral("Il server non risponde");
    case Kind::Closed:
    case Kind::HandshakeFailed:
        return QStringLiteral("Connessione chiusa dal server");
    case Kind::LineTooLong:
    case Kind::UnexpectedLine:
    case Kind::ReplyTooLong:
        return QStringLiteral("Risposta non valida dal server");
    case Kind::GreetingRefused:
        return QStringLiteral("Il server rifiuta la connessione: ") + Said(failure.serverLine);
    case Kind::StlsRefused:
        return QStringLiteral("Il server rifiuta la connessione sicura: ") + Said(failure.serverLine);
    case Kind::StlsMissing:
        return QStringLiteral("Il server non offre la connessione sicura (STLS) che l'account chiede");
    case Kind::UserRefused:
        return QStringLiteral("Login rifiutato: ") + Said(failure.serverLine);
    case Kind::PasswordRefused:
        return QStringLiteral("Password rifiutata: ") + Said(failure.serverLine);
    case Kind::NoTokenMechanism:
        return QStringLiteral("Il server non offre l'accesso OAuth2");
    case Kind::TokenUnavailable:
    case Kind::SignInNeeded:
        return QStringLiteral("Accesso OAuth2 rifiutato: ") + Said(failure.serverLine);
    case Kind::CommandRefused:
        return QStringLiteral("Risposta non valida dal server: ") + Said(failure.serverLine);
    case Kind::CertificateRefused:
        return QStringLiteral("Certificato del server non verificato: controllo saltato");
    case Kind::ClearTextRefused:
        return QStringLiteral("La password andrebbe in chiaro: controllo saltato");
    case Kind::TokenNeedsTls:
        return QStringLiteral("Il token OAuth2 andrebbe in chiaro: controllo saltato");
    }
    return {};
}

// Whatever would need the user: the round is skipped, not failed.
bool SkipsTheRound(Pop3Failure::Kind kind)
{
    using Kind = Pop3Failure::Kind;
    return kind == Kind::CertificateRefused || kind == Kind::ClearTextRefused || kind == Kind::TokenNeedsTls;
}
} // namespace

// One round: the owner of a connection of its own, moved on by its events.
class BackgroundCheck::Round : public QObject {
public:
    Round(BackgroundCheck &owner, const WatchAccount &account)
        : m_owner(owner)
        , m_account(account)
        , m_seen(owner.m_folder, account.host, account.port.trimmed().toUShort(), account.login)
    {
        m_connection.setTlsConfiguration(owner.m_tls);
        m_connection.setImplicitTlsPort(owner.m_implicitTlsPort);
        m_connection.setTimeOutMs(owner.m_timeOutMs);
        m_connection.setTrustFilePath(owner.m_folder + TrustedCertificates::FileName);
        m_connection.setMemoryFolder(owner.m_folder);
        // A round never asks: the connection's questions are answered no.
        // The token is the one the round was given; a refused one is renewed
        // by the next round, never inside this one.
        m_connection.setTokenSources(
            [this] { return AccessTokenResult{AccessTokenResult::Outcome::Ok, m_account.bearerToken, QString()}; },
            [] { return AccessTokenResult{AccessTokenResult::Outcome::SignInNeeded, QString(), QString()}; });
        using C = Pop3Connection;
        connect(&m_connection, &C::idsListed, this, &Round::IdsListed);
        connect(&m_connection, &C::counted, this, &Round::FindNewByCount);
        connect(&m_connection, &C::topFetched, this, &Round::TopFetched);
        connect(&m_connection, &C::failed, this, &Round::Failed);
        connect(&m_connection, &C::closed, this, [this] { End(RoundResult::Outcome::Done, QString()); });
        // However the server trickles, the round gives its connection back in time.
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this,
                [this] { Fail(QStringLiteral("Il server risponde troppo lentamente")); });
    }

    void Begin()
    {
        if (!m_seen.Load()) {
            const QString why = QStringLiteral("Il file dei messaggi visti (%1) non si può leggere").arg(m_seen.fileName());
            // Never before Start has returned.
            QMetaObject::invokeMethod(this, [this, why] { Fail(why); }, Qt::QueuedConnection);
            return;
        }
        m_deadline.start(m_owner.m_roundDeadlineMs);
        m_connection.open({m_account.login, m_account.password, m_account.host, m_account.port,
                           !m_account.bearerToken.isEmpty(), m_account.security});
        // Asked now, so that it goes out with the login where the server pipelines.
        m_connection.listIds(false);
    }

    void Abort()
    {
        m_connection.abort(Pop3Connection::Goodbye::Quit);
        Fail(QStringLiteral("Controllo interrotto dal controllo manuale"));
    }

private:
    void IdsListed(const std::optional<QStringList> &ids)
    {
        // Without ids that can be trusted only the count can tell.
        if (!ids)
            return m_connection.stat();
        m_result.uids = *ids;
        // Nothing recorded yet, or only a count (by a check that had no ids): the count tells.
        if (!m_seen.HasIds())
            return FindNewByCount(ids->size());
        QList<int> fresh;
        for (int number = int(ids->size()); number >= 1; --number) {
            if (!m_seen.IsKnown(ids->at(number - 1)))
                fresh << number;
        }
        Fetch(fresh, fresh.size());
    }

    void FindNewByCount(qsizetype count)
    {
        // Message numbers go out in TOP: a count past them is no mailbox's.
        if (count > std::numeric_limits<int>::max())
            return Fail(QStringLiteral("Risposta non valida dal server"));
        m_result.messageCount = count;
        // Whatever was recorded last, ids or a count, by a round or by the window's check.
        const qsizetype before = m_seen.MessageCount();
        const qsizetype newCount = before < 0 ? 0 : std::max<qsizetype>(count - before, 0);
        QList<int> newest;
        for (qsizetype number = count; number > count - newCount && newest.size() < BackgroundCheck::MaxFetched;
             --number)
            newest << int(number);
        Fetch(newest, newCount);
    }

    // newest: message numbers, newest first, of the newCount new ones. The
    // first round of an account announces nothing: it learns what is there.
    void Fetch(const QList<int> &newest, qsizetype newCount)
    {
        m_result.newCount = newCount;
        m_toFetch = newest.mid(0, BackgroundCheck::MaxFetched);
        if (m_toFetch.isEmpty())
            return m_connection.quit();
        m_connection.fetchTops(m_toFetch, 0);
    }

    void TopFetched(int number, const QString &reply)
    {
        if (reply.startsWith(u'+')) {
            const HeaderFields fields = ExtractHeaderFields(reply);
            m_result.fresh.append({m_result.uids ? m_result.uids->value(number - 1) : QString(), fields.From,
                                   fields.Subject});
        }
        if (++m_fetched == m_toFetch.size())
            m_connection.quit();
    }

    void Failed(const Pop3Failure &failure)
    {
        using Kind = Pop3Failure::Kind;
        m_result.tokenRefused = failure.kind == Kind::SignInNeeded;
        End(SkipsTheRound(failure.kind) ? RoundResult::Outcome::Skipped : RoundResult::Outcome::Failed,
            FailureText(failure));
    }

    void Fail(const QString &why) { End(RoundResult::Outcome::Failed, why); }

    void End(RoundResult::Outcome outcome, const QString &why)
    {
        if (m_over)
            return;
        m_over = true;
        m_connection.abort();
        m_deadline.stop();
        m_result.outcome = outcome;
        m_result.failure = why;
        m_result.host = m_account.host;
        m_result.port = m_account.port.trimmed().toUShort();
        m_result.login = m_account.login;
        // Nothing of a round that did not end well is announced or recorded.
        if (outcome != RoundResult::Outcome::Done) {
            m_result.newCount = 0;
            m_result.fresh.clear();
            m_result.uids.reset();
        }
        m_owner.RoundOver(this, m_result);
    }

    BackgroundCheck &m_owner;
    WatchAccount m_account;
    Pop3Connection m_connection;
    QTimer m_deadline;
    SeenMessages m_seen;
    bool m_over = false;
    QList<int> m_toFetch;
    qsizetype m_fetched = 0;
    RoundResult m_result;
};

BackgroundCheck::BackgroundCheck(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
{
}

BackgroundCheck::~BackgroundCheck()
{
    delete m_round;
}

void BackgroundCheck::Start(const WatchAccount &account)
{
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

bool BackgroundCheck::Record(const RoundResult &result, QString *why)
{
    if (result.outcome != RoundResult::Outcome::Done)
        return true;
    // Read again: a check in the window may have recorded what it showed meanwhile.
    SeenMessages seen(m_folder, result.host, result.port, result.login);
    const bool read = seen.Load();
    if (result.uids)
        seen.RecordAnnounced(*result.uids);
    else
        seen.RecordMessageCount(result.messageCount);
    if (read && seen.Save())
        return true;
    if (why)
        *why = QStringLiteral("Il file dei messaggi visti (%1) non si può scrivere").arg(seen.fileName());
    return false;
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

void BackgroundCheck::setRoundDeadlineMs(int milliseconds)
{
    m_roundDeadlineMs = milliseconds;
}

void BackgroundCheck::RoundOver(Round *round, const RoundResult &result)
{
    // Often inside one of the round's own notifications: it goes once they are over.
    m_round = nullptr;
    round->deleteLater();
    emit finished(result);
}
