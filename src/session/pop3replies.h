#pragma once

#include "session/pop3dialogue.h"

#include <QString>
#include <QStringList>

#include <optional>

// The multi-line replies the program reads, each with the budget past which
// the server is taken for broken (or, for a preview, cut short).

// CAPA: kept whole.
ReplyShape CapabilitiesReply();
// LIST: its lines go to the command's sink; any line that begins with a dot ends it.
ReplyShape ListingReply();
// UIDL: its lines go to the command's sink.
ReplyShape IdListingReply();
// TOP n 0: kept whole.
ReplyShape HeadersReply();
// TOP n 100: kept whole up to 4 MB of whole lines, then "[...]".
ReplyShape PreviewReply();
// RETR: its lines go to the command's sink, which keeps at most MessageBudget
// characters of them and judges how long the reply may run.
ReplyShape MessageReply();
inline constexpr qsizetype MessageBudget = 64 * 1024 * 1024;

// The ids of a UIDL reply's lines (as delivered, line ends included) by
// message number - 1. nullopt when the listing cannot be trusted: a line
// that is not "number id" with the numbers 1, 2, 3... in turn, an id that is
// not 1 to 70 characters from "!" to "~" (RFC 1939), or an id given twice.
std::optional<QStringList> TrustedIds(const QStringList &lines);
