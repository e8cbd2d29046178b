#pragma once

#include <QByteArray>
#include <QStringList>

// Scripts for ScriptedPop3Server: a server without CAPA (so without
// pipelining) that logs "utente" in with "segreto", lists count messages of
// count * 1000 bytes and answers each TOP n 0 with "Subject: messaggio n".
QStringList CheckedMailbox(int count);

// "id1", "id2"... up to count.
QStringList NumberedIds(int count);

// A check on a server that offers UIDL but not pipelining: login logs in with
// "segreto", and the mailbox holds one message of 100 bytes for each id.
QStringList CheckWithIds(const QStringList &ids, const QString &login = QStringLiteral("utente"));

// Sends bytes one at a time, every ms milliseconds.
QStringList Trickled(const QByteArray &bytes, int ms);
