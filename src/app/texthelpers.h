#pragma once

#include <QString>

class QLineEdit;

// Small text operations shared by the windows. Several of them rewrite the
// caller's text (in/out argument) and callers depend on that.

// Blanks are spaces only: tabs, CR and LF are kept.
QString TrimBlanks(const QString &text);

// Splits the first blank-delimited word off; text is trimmed first, then left
// holding what follows the first blank (not trimmed again).
QString TakeWord(QString &text);

// Splits the first comma-delimited field off; both the field and the rest are trimmed.
QString TakeField(QString &text);

// Trims text in place; returns it without a trailing CR LF (the last two
// characters whenever the last one is LF).
QString StripLineEnd(QString &text);

// The part of a path after its last separator.
QString FileNameOf(const QString &path);

// Trims text in place; returns it without its last dot and what follows.
QString StripExtension(QString &text);

// The path with exactly one trailing separator added when it has none.
QString EnsureBackslash(const QString &path);

void SelectAllText(QLineEdit *box);

// The decimal number at the start of a text, blanks skipped; 0 when there is none.
double LeadingNumber(const QString &text);
