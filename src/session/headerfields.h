#pragma once

#include <QDateTime>
#include <QString>

// What the message list shows of one message's headers.
struct HeaderFields {
    QString From;
    QString To;
    QString Subject;
    bool Attachment = false; // the message is multipart/mixed
    QDateTime Date;          // invalid when the Date field is missing or unreadable
};

// Reads the fields from a TOP reply exactly as delivered: Latin-1 text, one
// character per byte, status line first, CR LF line ends, "." line last.
// Only the header section counts (up to the first blank line); names match
// at the start of a header line in any capitalisation; folded fields are
// unfolded, encoded words and raw UTF-8 decoded; each field is its first
// occurrence. Values are shown text (session/showntext.h): no control or
// invisible character reaches them; blanks around a value are trimmed. A
// negative reply yields empty fields.
HeaderFields ExtractHeaderFields(const QString &response);

