#pragma once

#include "childrun.h"

#include <QString>

// The ways the benchmark checks a mailbox, each in a process of its own.
enum class CheckClient {
    Program,   // the click on "&Controlla" to the last row (this program's --check)
    Poplib,    // poplib_check.py: one TOP at a time
    Reference, // tallybox_reference_check pipelined: 500 TOPs in flight
    OneFlight, // tallybox_reference_check one-flight: the login, LIST, UIDL and the first TOPs in one write
};

QString ClientName(CheckClient client);

// Runs one check of count messages against the POP3 server on the loopback
// port, at most timeoutMs; the figures include elapsed_ms and cpu_ms, and are
// not ok unless the client saw all count messages (and, when it counts them,
// found From, To and Subject in each).
ChildFigures RunCheck(CheckClient client, const QString &python, quint16 port, int count, int timeoutMs);
