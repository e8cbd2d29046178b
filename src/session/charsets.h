#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Charset names as mail writes them ("UTF-8", "iso-8859-15", "Windows-1252"),
// matched without regard to case.
bool IsKnownCharset(const QByteArray &charset);

// The bytes read in the named charset; nothing when the charset is unknown or
// the bytes are not valid in it (an incomplete sequence at the end included).
std::optional<QString> DecodeInCharset(const QByteArray &bytes, const QByteArray &charset);

// Header text as it came off the wire, one character per byte: read as UTF-8
// when its bytes are valid UTF-8, otherwise left as Latin-1.
QString DecodeRawHeaderText(const QString &latin1Text);
