#pragma once

#include <QStringList>

// Scripts for ScriptedPop3Server: a server without CAPA (so without
// pipelining) that logs "utente" in with "segreto", lists count messages of
// count * 1000 bytes and answers each TOP n 0 with "Subject: messaggio n".
QStringList CheckedMailbox(int count);
