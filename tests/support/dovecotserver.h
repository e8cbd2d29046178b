#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private Dovecot POP3 server for end-to-end tests. Its configuration, log,
// state and maildir live in its own temporary folder; it listens on a loopback
// port the system picked and knows one user with a plain-text password.
//
// The fixture folder holds dovecot.conf.in and, unless another mail folder is
// given, mail/*.eml. The maildir starts as a copy of the mail folder's *.eml
// files, which the server numbers in file-name order.
// The destructor stops the server and every process it started.
class DovecotServer {
public:
    explicit DovecotServer(const QString &fixtureFolder, const QString &mailFolder = QString());
    ~DovecotServer();

    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // The dovecot program, or "" when it is not installed.
    static QString program();

    // Starts the server and waits, a few seconds at most, until it accepts
    // connections. False, with errorString() telling why, when it cannot.
    bool start();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    static QString user();
    static QString password();

    // The mail folder's file names (like "01-plain.eml"); message k on the server is entry k - 1.
    QStringList messages() const { return m_messages; }
    // The file names of the messages still in the maildir, in the same order.
    QStringList remainingMessages() const;

private:
    bool prepareFolder();
    bool writeConfiguration();
    bool launch();
    bool waitUntilListening();
    void stop();
    QString logTail() const;

    QString m_fixtureFolder;
    QString m_mailFolder;
    QTemporaryDir m_folder;
    // The configuration template with everything but the port filled in.
    QString m_configuration;
    QProcess m_process;
    QStringList m_messages;
    quint16 m_port = 0;
    QString m_error;
};
