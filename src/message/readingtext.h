#pragma once

#include "message/fetchedmessage.h"
#include "message/readablemessage.h"

#include <QString>

// The texts the preview box shows of a message, "\n" line ends, control
// characters shown as the message list shows them.

// "Da:", "A:", "Cc:" (when there is one), "Data:", "Oggetto:", an empty
// line, the message's text, "[...]" where the fetched lines stop inside it,
// and "Allegati:" with each attachment's name and, when it came whole, its size.
QString ReadingText(const ReadableMessage &message);

// The message as it came, dot-unstuffed, "[...]" where it was cut; tabs stay.
QString SourceText(const FetchedMessage &message);

// Every header field, unfolded and decoded, one a line ("Name: value").
QString HeaderFieldsText(const FetchedMessage &message);
