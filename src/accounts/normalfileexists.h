#pragma once

#include <QString>

// Whether "*" or "?" occurs in text.
bool HasWildcards(const QString &text);

// Whether a normal file (not a folder, device or socket; hidden ones count)
// exists at path. "*" and "?" in the part after the last separator match any
// run of characters and any one character; every other character, "[" and "]"
// included, matches only itself.
bool NormalFileExists(const QString &path);
