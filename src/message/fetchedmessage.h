#pragma once

#include <QString>

// A message, or its top, as a TOP or RETR reply brought it.
struct FetchedMessage {
    // The message's own lines, dot-unstuffed, CR LF line ends; Latin-1 text,
    // one character per byte. Empty for a refusal.
    QString text;
    // Lines of the message were left out at its end.
    bool cut = false;
};

// How much of the message the reply was asked to hold.
struct ReplyLimits {
    // TOP's body lines; -1 for the whole message (RETR).
    int bodyLines = -1;
    // The size LIST gave; 0 when unknown.
    qint64 listedBytes = 0;
};

// The message in a reply as the connection hands it over: status line
// first, CR LF line ends, the closing "." line last and, when the reply was
// cut short (truncated), a "[...]" line before it. A TOP that returned all
// the body lines it asked for is taken as cut unless what came is already
// the size LIST gave.
FetchedMessage MessageOfReply(const QString &reply, bool truncated, const ReplyLimits &limits);

// The bytes of a whole message as a file holds it (.eml): the text above,
// one byte per character.
QByteArray MessageFileBytes(const FetchedMessage &message);
