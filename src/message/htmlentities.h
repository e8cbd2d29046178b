#pragma once

#include <QStringView>

// Character references in HTML text.

// The character a named reference stands for, by its name without "&" and
// ";" (case counts: "Eacute" is not "eacute"); the names of HTML 4 and
// "apos". 0 for a name not known here.
char16_t NamedCharacter(QStringView name);

// The character a numeric reference stands for. As browsers read it, 128 to
// 159 are the characters Windows-1252 puts there; 0, halves of surrogate
// pairs and numbers past U+10FFFF are U+FFFD.
char32_t NumberedCharacter(quint32 number);
