/*
 * Decodes a MIME part's body by the name of its Content-Transfer-Encoding, which is compared after
 * trimming and lowercasing. Quoted-printable is decoded here, one line at a time. Base64 is left
 * to Qt. Any other name returns the bytes unchanged.
 */
#include "message/transferencoding.h"

#include "session/hexdigits.h"

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Each input line that ends in a line feed comes out ending in CRLF, unless it ends in a soft
// break. A last line with no line feed gets no line end.
QByteArray DecodeQuotedPrintable(QByteArrayView body)
{
    QByteArray decoded;
    decoded.reserve(body.size());
    qsizetype lineStart = 0;
    while (lineStart < body.size()) {
        qsizetype lineEnd = body.indexOf('\n', lineStart);
        const bool hasBreak = lineEnd >= 0;
        if (!hasBreak)
            lineEnd = body.size();
        QByteArrayView line = body.sliced(lineStart, lineEnd - lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        // Blanks at a line's end were added in transport (RFC 2045 6.7 rule 3).
        while (!line.isEmpty() && IsBlank(line.back()))
            line.chop(1);
        bool softBreak = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char c = line.at(i);
            if (c != '=') {
                decoded += c;
                continue;
            }
            // Trailing blanks have already been removed at this point, so "ab= \r\n" still counts
            // as a soft break and joins with the next line.
            if (i + 1 == line.size()) {
                softBreak = true;
                break;
            }
            // Example: "=3D" gives 3*16+13 = 61, which is "=". For "=G1", only the "=" is kept as
            // written; the loop then copies "G1" as plain bytes.
            const int high = i + 2 < line.size() ? HexDigitValue(uchar(line.at(i + 1))) : -1;
            const int low = high >= 0 ? HexDigitValue(uchar(line.at(i + 2))) : -1;
            if (low < 0) {
                decoded += c;
                continue;
            }
            decoded += char(high * 16 + low);
            i += 2;
        }
        if (hasBreak && !softBreak)
            decoded += "\r\n";
        lineStart = lineEnd + 1;
    }
    return decoded;
}

QByteArray DecodeBase64(QByteArrayView body)
{
    // Lenient mode skips every character outside the alphabet, line ends included.
    return QByteArray::fromBase64(body.toByteArray());
}
} // namespace

QByteArray DecodeTransferEncoding(QByteArrayView body, QByteArrayView encoding)
{
    // "Base64", " base64 " and "BASE64" all select the same decoder.
    const QByteArray name = encoding.trimmed().toByteArray().toLower();
    if (name == "quoted-printable")
        return DecodeQuotedPrintable(body);
    if (name == "base64")
        return DecodeBase64(body);
    return body.toByteArray();
}
