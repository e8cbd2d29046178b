#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// A private Dovecot POP3 server for end-to-end tests. Its configuration, log,
// state and maildirs live in its own temporary folder; it listens on a loopback
// port the system picked and knows one user with a plain-text password, and
// any further users added before it starts, each with a mailbox of its own.
//
// The fixture folder holds dovecot.conf.in and, unless another mail folder is
// given, mail/*.eml. The maildir starts as a copy of the mail folder's *.eml
// files, which the server numbers in file-name order.
// With TLS on, tls.conf.in from the fixture folder is added to the configuration:
// the plain port offers STLS and a second port speaks TLS from the first byte,
// both with the test certificate for localhost and 127.0.0.1.
// The destructor stops the server and every process it started.
class DovecotServer {
public:
    enum class Tls { Off, On };

    explicit DovecotServer(const QString &fixtureFolder, Tls tls = Tls::Off, const QString &mailFolder = QString());
    ~DovecotServer();

    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // The dovecot program, or "" when it is not installed.
    static QString program();

    // Before start: the server also takes OAuth2 bearer tokens (XOAUTH2 and
    // OAUTHBEARER), which it checks at this introspection address.
    void acceptTokens(const QUrl &introspectionUrl) { m_introspectionUrl = introspectionUrl; }

    // Before start: another user, with the same password and an empty mailbox.
    void addUser(const QString &name) { m_otherUsers << name; }

    // Starts the server and waits, a few seconds at most, until it accepts
    // connections. False, with errorString() telling why, when it cannot.
    bool start();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    // The implicit TLS port; 0 with TLS off.
    quint16 tlsPort() const { return m_tlsPort; }
    // The certificate the server presents with TLS on; self-signed, so a
    // client trusts it only when told to.
    static QSslCertificate certificate();
    static QString user();
    static QString password();

    // The mail folder's file names (like "01-plain.eml"); message k on the server is entry k - 1.
    QStringList messages() const { return m_messages; }
    // The file names of the messages still in the maildir, in the same order.
    QStringList remainingMessages() const;
    // Delivers a message into the running server's maildir of the user (user() when empty), after every message there.
    bool deliver(const QByteArray &message, const QString &name, const QString &toUser = QString());

private:
    bool prepareFolder();
    bool prepareCertificate(const QString &folder);
    // Adds a part from the fixture folder to the configuration.
    bool appendPart(const QString &name);
    bool writeConfiguration();
    bool launch();
    bool waitUntilListening();
    bool waitUntilListening(quint16 port, const QDeadlineTimer &deadline);
    void stop();
    QString logTail() const;

    QString m_fixtureFolder;
    Tls m_tls;
    QString m_mailFolder;
    QTemporaryDir m_folder;
    // The configuration template with everything but the port filled in.
    QString m_configuration;
    QProcess m_process;
    QStringList m_messages;
    QStringList m_otherUsers;
    int m_delivered = 0;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_error;
    QUrl m_introspectionUrl;
};
