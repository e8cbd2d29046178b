#pragma once

#include <QString>

// Writes count messages into folder as 00001.eml, 00002.eml, ...: the kind of
// mail an office mailbox holds, 1 to 20 KB each (mostly small), with relay
// headers, encoded and folded subjects, and about one in four multipart/mixed
// with a base64 attachment. The same count always gives the same files, and a
// smaller mailbox is the start of a larger one.
bool GenerateMailbox(const QString &folder, int count);
