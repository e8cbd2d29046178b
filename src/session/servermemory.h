#pragma once

#include <QString>

#include <optional>

// What an account's server was seen to take: USER and PASS pipelined in one
// write, and both accepted. The next session of the account may then send
// them with CAPA, in the first flight after the greeting.
struct RememberedServer {
    bool utf8 = false; // CAPA listed UTF8, which goes before USER
    bool stls = false; // CAPA listed STLS on a clear connection
    bool operator==(const RememberedServer &) const = default;
};

// Kept in tallybox.ini (its owner's only), one entry an account, named by a
// digest of its login, server and port: the file names no account, and an
// account whose server or port changed finds nothing.
class ServerMemory {
public:
    // folder: that of tallybox.ini; empty: nothing is recalled or kept.
    explicit ServerMemory(const QString &folder);

    std::optional<RememberedServer> Recall(const QString &login, const QString &host, const QString &port) const;
    // Each writes the file only when what it holds changes.
    void Remember(const QString &login, const QString &host, const QString &port, const RememberedServer &server);
    void Forget(const QString &login, const QString &host, const QString &port);

private:
    QString m_folder;
};
