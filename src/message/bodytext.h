#pragma once

#include "message/htmltext.h"

#include <QByteArray>
#include <QString>

// The text of a decoded body in its charset, "\n" line ends. A charset that
// is missing, unknown here, or US-ASCII (which 8-bit text often claims)
// reads UTF-8 when the bytes are valid UTF-8, otherwise Latin-1;
// ISO-8859-1 reads as Windows-1252, its superset, whose quotes and dashes
// Latin-1 would show as controls. Bytes not valid in a known charset show
// as U+FFFD.
QString PlainBodyText(const QByteArray &bytes, const QByteArray &charset);

// The same for an HTML body, read as plain text (see ReadHtmlText): no
// markup, no style or script, references resolved, a no-break space as a
// blank, paragraphs and line breaks as line ends, no blanks at a line's
// end; images leave nothing.
HtmlText HtmlBodyText(const QByteArray &bytes, const QByteArray &charset);
