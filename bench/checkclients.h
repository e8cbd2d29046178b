#pragma once

#include "childrun.h"

#include <QString>

// The three ways the benchmark checks a mailbox, each in a process of its own.
enum class CheckClient {
    Program,   // the click on "&Controlla" to the last row (this program's --check)
    Poplib,    // poplib_check.py: one TOP at a time
    Pipelined, // pipelined_check.py: a window of TOPs in flight
};

QString ClientName(CheckClient client);

// Runs one check of count messages against the POP3 server on the loopback
// port, at most timeoutMs; the figures include elapsed_ms, and are not ok
// unless the client saw all count messages.
ChildFigures RunCheck(CheckClient client, const QString &python, quint16 port, int count, int timeoutMs);
