#pragma once

#include <QString>

struct Pop3Failure;

// What an error box says of a failed session: its text, and below it what the
// server answered or why the connection could not be opened.
struct SessionMessage {
    QString text;
    QString detail;
};

// The detail of an error box that quotes the server's line.
QString ServerReplyDetail(const QString &line);

// The box for a failure; host and port name the server the check was
// opening, tlsFromStart whether the account asked for TLS from the start.
SessionMessage FailureMessage(const Pop3Failure &failure, const QString &host, const QString &port,
                              bool tlsFromStart);
