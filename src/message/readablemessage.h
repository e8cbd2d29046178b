#pragma once

#include "message/fetchedmessage.h"

#include <QList>
#include <QString>

#include <optional>

// A file the message carries.
struct MessageAttachment {
    QString name;              // decoded; empty when the part names none
    std::optional<qint64> size; // decoded bytes, when the part came whole
};

// What a reader sees of a message: the header fields the list shows, the
// text it was written with, and what it carries besides.
struct ReadableMessage {
    // Shown as the list shows them; null when the field is missing.
    QString from;
    QString to;
    QString cc;
    QString date;
    QString subject;
    // The first text/plain part, or else the first text/html one turned into
    // plain text, decoded from its transfer encoding and charset; "\n" line ends.
    QString text;
    // The fetched lines stopped inside that text, or an HTML text was too
    // long to read to its end.
    bool textCut = false;
    QList<MessageAttachment> attachments;
};

// Reads the MIME structure of a message (RFC 2045, 2046): multiparts nested
// to any sensible depth, a part without a Content-Type taken as text/plain
// (message/rfc822 inside multipart/digest). A part is an attachment when it
// says so, when it carries a file name, or when it is neither text nor a
// multipart; forwarded messages count as attachments. The text parts of a
// multipart/alternative are one text written in several forms: those that
// do not say they are attachments, nor name a file, are no attachments.
ReadableMessage ReadMessage(const FetchedMessage &message);
