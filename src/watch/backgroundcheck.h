#pragma once

#include "accounts/accountsettings.h"

#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <optional>

// The account a round of the watch looks into, copied from the active account when the round starts.
struct WatchAccount {
    QString login;
    QString password;
    QString host;
    QString port;
    // An OAuth2 access token: AUTH instead of USER and PASS.
    QString bearerToken;
    Security security = Security::Automatic;
};

// A message the watch found that the user has not been told of.
struct NewMessage {
    QString uid; // empty when the server has no UIDL
    QString from;
    QString subject;
};

struct RoundResult {
    enum class Outcome {
        Done,    // the mailbox was looked into; fresh may be empty
        Failed,  // the round could not finish: failure says why
        Skipped, // the round would have needed the user (a certificate, a password in clear): failure says why
    };
    Outcome outcome = Outcome::Done;
    // How many messages are new in all; fresh holds the newest of them (at most MaxFetched), newest first.
    qsizetype newCount = 0;
    QList<NewMessage> fresh;
    // For the tray, in Italian; empty when Done.
    QString failure;
    // The server refused the account's OAuth2 token: the next round needs a new one.
    bool tokenRefused = false;

    // Which mailbox, and what it holds now, to be recorded once the user has
    // been told (BackgroundCheck::Record): its ids, or without them its
    // message count.
    QString host;
    quint16 port = 0;
    QString login;
    std::optional<QStringList> uids;
    qsizetype messageCount = 0;
};

// One round of the watch, on a connection of its own that touches nothing of
// the window: CAPA (STLS when offered, never a question), USER, PASS, UIDL
// (STAT when the ids cannot be had or trusted), TOP n 0 for the messages not
// seen before, QUIT; pipelined where offered. A round is Done once the
// server has answered QUIT and closed, and fails when that takes more than a
// few minutes in all. The ids seen are kept per account
// beside the account files (SeenMessages), recorded only once the user has
// been told of the round's messages.
class BackgroundCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFetched = 50;

    // folder: where the account files live (AppPath).
    explicit BackgroundCheck(const QString &folder, QObject *parent = nullptr);
    ~BackgroundCheck() override;

    // Starts a round; ignored while one runs. finished follows, never before Start returns.
    void Start(const WatchAccount &account);
    bool Running() const;
    // A manual check is starting: the round ends now (QUIT when it can), finished follows with Failed.
    void Abort();
    // The user has been told of a Done round's messages: from now on they are
    // known. False, with why, when the file of ids could not be written.
    bool Record(const RoundResult &result, QString *why = nullptr);

    // For tests and for the window's own settings: TLS roots, the implicit TLS port, the time limit per reply.
    void setTlsConfiguration(const QSslConfiguration &configuration);
    void setImplicitTlsPort(quint16 port);
    void setTimeOutMs(int milliseconds);
    // How long a round may take in all before it fails and frees its connection.
    void setRoundDeadlineMs(int milliseconds);

signals:
    void finished(const RoundResult &result);

private:
    class Round;
    friend class Round;
    void RoundOver(Round *round, const RoundResult &result);

    QString m_folder;
    Round *m_round = nullptr; // the round under way, if any
    QSslConfiguration m_tls = QSslConfiguration::defaultConfiguration();
    quint16 m_implicitTlsPort = 995;
    int m_timeOutMs = 30000;
    int m_roundDeadlineMs = 3 * 60 * 1000;
};
