#pragma once

#include "childrun.h"

#include <QString>

// The ways the benchmark checks a mailbox, each in a process of its own.
enum class CheckClient {
    Program,   // the click on "&Controlla" to the last row painted (this program's --check)
    Poplib,    // poplib_check.py: one TOP at a time
    Reference, // tallybox_reference_check: CAPA; USER and PASS; LIST, UIDL and every TOP in one write
};

QString ClientName(CheckClient client);

// Runs one check of count messages against the POP3 server on the loopback
// port, at most timeoutMs, the program's files in programFolder; the figures include elapsed_ms, cpu_ms and
// start_to_last_row_ms (from starting the process), and are not ok unless the
// client saw all count messages (and, when it counts them, found From, To and
// Subject in each).
ChildFigures RunCheck(CheckClient client, const QString &python, quint16 port, int count, int timeoutMs,
                      const QString &programFolder);
