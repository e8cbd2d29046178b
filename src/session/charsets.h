#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>

#include <optional>

// Bytes of no known charset: UTF-8 when they are valid UTF-8, otherwise Latin-1.
QString DecodeUtf8OrLatin1(const QByteArray &bytes);

// The bytes read in the named charset, its name as mail writes it ("UTF-8",
// "iso-8859-15", "Windows-1252") matched without regard to case. A charset
// that is unknown here ("unknown-8bit", a misspelt name) reads them as
// DecodeUtf8OrLatin1 does. Nothing when the bytes are not valid in a known
// charset (an incomplete sequence at the end included).
std::optional<QString> DecodeInCharset(const QByteArray &bytes, QAnyStringView charset);

// Header text as it came off the wire, one character per byte: read as UTF-8
// when its bytes are valid UTF-8, otherwise left as Latin-1.
QString DecodeRawHeaderText(const QString &latin1Text);
