#pragma once

#include <QByteArray>
#include <QString>

// The text of a decoded body in its charset, "\n" line ends. A charset that
// is missing, unknown here, or US-ASCII (which 8-bit text often claims)
// reads UTF-8 when the bytes are valid UTF-8, otherwise Latin-1;
// ISO-8859-1 reads as Windows-1252, its superset, whose quotes and dashes
// Latin-1 would show as controls. Bytes not valid in a known charset show
// as U+FFFD.
QString PlainBodyText(const QByteArray &bytes, const QByteArray &charset);

// The same for an HTML body, turned into plain text: no markup, no style
// or script, entities resolved, paragraphs and line breaks as line ends.
QString HtmlBodyText(const QByteArray &bytes, const QByteArray &charset);
