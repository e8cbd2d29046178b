#pragma once

#include "accounts/accountsettings.h"
#include "session/mailsocket.h"
#include "session/oauthmechanism.h"
#include "session/pop3dialogue.h"
#include "session/servermemory.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

struct AccessTokenResult;
class QSslCertificate;

// Whom a connection signs in as, and where.
struct Pop3Account {
    QString login;
    QString password;
    QString host;
    QString port; // as typed; the socket judges it
    // AUTH with an OAuth2 bearer token instead of USER and PASS.
    bool signsInWithToken = false;
    Security security = Security::Automatic;
};

// Why a connection ended before its owner ended it. The connection is
// closed by the time its owner hears of it.
struct Pop3Failure {
    enum class Kind {
        ConnectFailed,      // reason: why the socket could not open
        NoAnswer,           // nothing came within the time limit
        Closed,             // the server closed the connection
        LineTooLong,        // a line longer than the socket takes
        UnexpectedLine,     // a line no command asked for, or a status line that is none
        ReplyTooLong,       // a reply past its budget
        GreetingRefused,
        StlsRefused,
        StlsMissing,        // the account requires STLS and the server does not offer it
        NoGreeting,         // connected, but no greeting came within the time limit
        HandshakeFailed,
        CertificateRefused, // the owner did not trust the certificate
        ClearTextRefused,   // the owner would not send the password in clear
        UserRefused,
        PasswordRefused,
        TokenNeedsTls,      // a token never goes out in clear
        NoTokenMechanism,   // reason: the mechanisms the server lists
        TokenUnavailable,   // reason: why no token could be had
        SignInNeeded,       // the token was refused (again), or the sign-in has to be redone
        CommandRefused,     // LIST, STAT or DELE said -ERR
    };
    Kind kind = Kind::Closed;
    QString serverLine; // what the server said, as delivered, when it said something
    QString reason;     // in Italian, for the user, when the kind needs one
    // Replies were arriving for several TOP commands at once: headers already
    // handed out may belong to other messages than their numbers say.
    bool misplacedHeadersPossible = false;
};

// One POP3 connection, driven only by the socket's notifications and the
// server's replies; it never waits and knows no widget. Its owner opens it,
// queues commands (at any time: they go out once the login has succeeded,
// in one flight where the server takes pipelining) and hears of every step
// through signals. Every reply is matched to its own command (Pop3Dialogue);
// a line that fits none ends the connection.
//
// Questions that only a person can answer (a certificate that failed
// verification, a password that would go in clear) go to the owner through
// the functions below, which answer no when unset.
class Pop3Connection : public QObject, private MailSocket::LineReader {
    Q_OBJECT
public:
    // The steps the window's lights show.
    enum class Step { Greeted, UserAccepted, PasswordAccepted };

    explicit Pop3Connection(QObject *parent = nullptr);
    // On a socket of the owner's, which outlives the connection.
    explicit Pop3Connection(MailSocket &socket, QObject *parent = nullptr);
    ~Pop3Connection() override;

    // Settings for the next open.
    void setTimeOutMs(int milliseconds);
    void setTlsConfiguration(const QSslConfiguration &configuration);
    void setImplicitTlsPort(quint16 port);
    // Where the trusted certificates and clear-text consents are kept (certificati.txt).
    void setTrustFilePath(const QString &path) { m_trustFilePath = path; }
    // The folder of tallybox.ini, where each account's server is remembered
    // once it took USER and PASS in one write: the next session sends them
    // with CAPA, where neither STLS nor the clear-text question has to come
    // first. Empty: nothing is remembered.
    void setMemoryFolder(const QString &folder) { m_memoryFolder = folder; }

    // A certificate that failed verification and that the trust file does not
    // hold for this server: true to go on. remembered: the fingerprint trusted
    // before for this server, if another.
    using CertificateQuestion = std::function<bool(const QSslCertificate &certificate, const QList<QSslError> &errors,
                                                   const QString &remembered)>;
    void setCertificateQuestion(CertificateQuestion ask) { m_askCertificate = std::move(ask); }
    // The password would go in clear to another machine: true to send it.
    using ClearTextQuestion = std::function<bool()>;
    void setClearTextQuestion(ClearTextQuestion ask) { m_askClearText = std::move(ask); }
    // Access tokens for a token login: the one at hand, and a new one after the server refused it.
    using TokenSource = std::function<AccessTokenResult()>;
    void setTokenSources(TokenSource current, TokenSource renew);

    // Connects, reads the greeting, asks CAPA, turns to TLS with STLS where
    // offered (and asks CAPA again), and logs in. Any earlier connection is
    // dropped without a word, not even QUIT. Never signals before it returns.
    void open(const Pop3Account &account);
    // Drops the connection; no signal follows. With Goodbye::Quit a QUIT
    // goes out first where the server has greeted, its reply of no interest.
    enum class Goodbye { None, Quit };
    void abort(Goodbye goodbye = Goodbye::None);
    // Ends the session with QUIT: what is queued is dropped, replies still
    // due are read and dropped, quitAnswered follows QUIT's own reply and
    // closed the close (or, from a server that stays, the time limit). With
    // nothing open yet to say QUIT to, closed comes before quit returns.
    void quit();

    // Queued commands; each signal below follows its reply.
    void list();
    // UIDL; onlyWhenOffered: not sent, and no ids, when CAPA did not list UIDL.
    void listIds(bool onlyWhenOffered);
    void stat();
    // TOP n lines for each number, in order, as many in flight as the server allows.
    void fetchTops(const QList<int> &numbers, int lines);
    // inStep follows once every command queued so far has its reply; where
    // the server pipelines, only after a NOOP behind them is answered +OK,
    // which shows that no reply has gone to another command.
    void confirmInStep();
    void deleteMessage(int number);
    // RETR: the whole message, of which the first MessageBudget characters are
    // kept and the rest read and dropped. listedBytes, the size LIST gave (0
    // when unknown), bounds how far past it the reply may run before the
    // server is taken for broken.
    void retrieve(int number, qint64 listedBytes);

    bool isOpen() const { return m_state != State::Closed; }
    bool loggedIn() const { return m_state == State::Ready; }
    bool quitting() const { return m_state == State::Quitting; }
    // Commands queued or waiting for their replies.
    bool busy() const { return !m_queue.empty() || m_dialogue.InFlight() > 0; }
    // RFC 1939 applies a DELE only when QUIT is answered +OK.
    int deletionsPending() const { return m_deletionsPending; }
    const MailSocket &socket() const { return *m_socket; }

signals:
    void stepReached(Step step);
    void encryptedNow();
    // At most every few milliseconds while the server sends (the window flashes a light).
    void receiving();
    void loggedInNow();
    // The token served, but the refresh token that replaced the old one was not kept.
    void refreshTokenNotKept(const QString &reason);
    // LIST: its lines as delivered, line ends included, and the sizes added up.
    void listed(const QStringList &lines, qint64 totalBytes);
    // UIDL: the ids by message number - 1; nullopt when the server refused
    // UIDL, was not asked, or gave ids that cannot be trusted (empty,
    // malformed, out of order or repeated).
    void idsListed(const std::optional<QStringList> &ids);
    void counted(qsizetype messages);
    // One TOP's whole reply, status and closing line included; a refusal is its status line.
    void topFetched(int number, const QString &reply, bool truncated);
    // After confirmInStep: every reply so far went to its own command.
    void inStep();
    void deleted(int number);
    // Every few hundred kilobytes of a RETR reply: the characters received so far.
    void retrieving(int number, qint64 received);
    // RETR's reply as topFetched hands TOP's over, "[...]" before the closing line where it was cut.
    void retrieved(int number, const QString &reply, bool truncated);
    void quitAnswered(bool positive);
    // Acknowledged deletions will not take effect: the session ended without a positive QUIT.
    void deletionsLost();
    void failed(const Pop3Failure &failure);
    // The connection is down, whatever ended it (not after abort).
    void closed();

private:
    enum class State { Closed, Connecting, Greeting, Negotiating, LoggingIn, Ready, Quitting };

    // A command waiting to go out, with what to do with its reply.
    struct Queued {
        QString line;
        ReplyShape shape;
        std::function<void(const Pop3Command &)> onReply;
        std::function<void(const QString &)> onDataLine;
        bool top = false;
        bool countsDeletion = false;
        // Sent only where this flag of the connection is set (UIDL where CAPA
        // lists it); otherwise onSkipped answers in its place, in turn.
        bool Pop3Connection::*onlyIf = nullptr;
        std::function<void()> onSkipped;
    };

    void socketConnected();
    void BytesArrived() override;
    void DataArrived(int byteCount) override;
    void socketClosed();
    void connectFailed();
    void socketEncrypted();
    void certificateUnverified(const QSslCertificate &certificate, const QList<QSslError> &errors);
    void timedOut();
    // The user's time, or the token server's, is not the server's.
    void pauseTimeLimits();
    // The reply at hand is due from now.
    void resumeTimeLimits();
    void judgeReplyDeadline();

    CommandHandle send(const QString &line, const ReplyShape &shape = ReplyShape::OneLine());
    void flush();
    // The step runs once the lines already received are all read, so that a
    // line that came with a reply but was not asked for meets no command.
    void afterReceived(std::function<void()> step);
    void enqueue(Queued command);
    void schedulePump();
    void pump();
    void sendQueued();
    void sendCommand(Queued command);
    // The step runs once every command sent so far has its reply.
    void whenRepliesDone(std::function<void()> step);
    void runMarkers();
    quint64 repliesCompleted() const;

    void askCapabilities();
    // The account's remembered server, where the login may go out with CAPA on this connection.
    std::optional<RememberedServer> loginMayGoWithCapa() const;
    void takeCapabilities(const Pop3Command &reply);
    void rememberServer();
    void forgetServer();
    void startTls();
    void logIn();
    void sendUser(bool withPassword);
    void sendPassword();
    void loginDone();
    void logInWithToken();
    void authenticate(const TokenSource &source);
    void authReply(const Pop3Command &reply, int challengesAnswered);
    void tokenRefused(const QString &refusal);

    void fail(Pop3Failure::Kind kind, const QString &serverLine = QString(), const QString &reason = QString());
    void close();
    void endSession();

    // The owner's socket may go first when both are a window's children.
    QPointer<MailSocket> m_socket;
    Pop3Dialogue m_dialogue;
    // Silence: nothing at all from the server for the time limit.
    QTimer m_timeOut;
    qint64 m_timeOutStartedAt = 0;
    // The deadline of the reply being received, judged lazily.
    QTimer m_replyDeadline;
    qint64 m_replyDueAt = 0;
    quint64 m_repliesSeen = 0;
    QString m_line;
    QString m_outgoing;
    bool m_batching = false;
    bool m_handlingLine = false;
    State m_state = State::Closed;
    Pop3Account m_account;
    QString m_trustFilePath;
    QString m_memoryFolder;
    CertificateQuestion m_askCertificate;
    ClearTextQuestion m_askClearText;
    TokenSource m_currentToken;
    TokenSource m_renewToken;

    bool m_triedTls = false;
    bool m_pipelining = false;
    bool m_offersUidl = false;
    bool m_offersUser = false;
    bool m_offersUtf8 = false;
    // What CAPA said that the next session's login depends on.
    RememberedServer m_seen;
    // USER and PASS went in one write; with CAPA too, from what was remembered.
    bool m_loginPipelined = false;
    bool m_loginWithCapa = false;
    // Something else of that write was refused (UTF8).
    bool m_flightRefused = false;
    QStringList m_mechanisms;
    OAuthMechanism m_mechanism = OAuthMechanism::None;
    bool m_tokenRenewed = false;
    // The server's refusal of the latest token, until another is tried.
    QString m_tokenRefusal;

    std::deque<Queued> m_queue;
    bool m_pumpScheduled = false;
    quint64 m_sentCount = 0;
    std::deque<std::pair<quint64, std::function<void()>>> m_markers;
    qsizetype m_topsInFlight = 0;
    qsizetype m_topBytesInFlight = 0;
    qsizetype m_topsDelivered = 0;
    int m_deletionsPending = 0;
    // A RETR reply ran far past the size its message was listed with.
    bool m_replyOverrun = false;
    bool m_quitAnswered = false;
    qint64 m_lastActivityMs = 0;
    // Bumped at every open and close, so that a step queued for an earlier
    // connection never runs on a later one.
    quint64 m_generation = 0;
};
