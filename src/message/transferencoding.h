#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The bytes of a MIME part's body in its Content-Transfer-Encoding (RFC
// 2045): quoted-printable and base64 decoded, anything else (7bit, 8bit,
// binary, a name unknown here) taken as it stands. Both decoders forgive
// what mail in the wild gets wrong: a "=" that starts no escape stays as
// written, and base64 skips what is not of its alphabet and keeps the bytes
// of a last incomplete group that it can.
QByteArray DecodeTransferEncoding(QByteArrayView body, QByteArrayView encoding);
