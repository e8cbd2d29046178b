#pragma once

#include <QString>

// Decodes the RFC 2047 encoded words ("=?charset?B|Q?text?=") in a header
// value. Adjacent encoded words (only spaces or tabs between them) are joined
// without that whitespace, and their bytes are joined before the charset is
// applied, so a character split between two words still comes out whole. A
// word in a charset unknown here is read as UTF-8 when its bytes are valid
// UTF-8, otherwise as Latin-1. A word with a broken encoding, and a run of
// adjacent words whose bytes are not valid in their known charset, stay as
// written.
QString DecodeEncodedWords(const QString &text);
