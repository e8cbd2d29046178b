#pragma once

#include <QString>

// Text from a server, a message or a file as every place shows it: list
// cells, boxes, tooltips, the tray and notifications. Nothing is left that
// could break a line or a cell, hide or turn text around, or make one text
// pass for another: controls (C0, DEL, C1), the Unicode line and paragraph
// separators, every format character (bidirectional marks and isolates,
// zero-width characters, word joiner, soft hyphen, tag characters...), the
// grapheme joiner, the blank-looking Hangul fillers and halves of broken
// surrogate pairs. Tabs, line ends, NEL and the separators become blanks,
// the others U+FFFD (one for a character written as a surrogate pair).
QString ShownText(const QString &text);

// Whether ShownText replaces the character c.
bool IsHiddenCharacter(char32_t c);

// The shown text of at most maxChars of text, cut between two characters,
// without the blanks around it; "..." follows when something was cut.
QString ShownExcerpt(const QString &text, qsizetype maxChars);
