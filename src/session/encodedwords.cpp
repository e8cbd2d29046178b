#include "session/encodedwords.h"

#include "session/charsets.h"
#include "session/hexdigits.h"

#include <QList>
#include <QVarLengthArray>

#include <optional>

namespace {

struct EncodedWord {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringView charset; // into the text being decoded
    QByteArray bytes;
};

// The parts of one "=?charset?B|Q?text?=" found in a text.
struct WordSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringView charset;
    QChar encoding;
    QStringView text;
};

bool IsCharsetCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
        return true;
    switch (u) {
    case u'!': case u'#': case u'$': case u'%': case u'&': case u'\'': case u'*': case u'+':
    case u'-': case u'^': case u'_': case u'`': case u'{': case u'|': case u'}': case u'~':
        return true;
    default:
        return false;
    }
}

// The next "=?" at or after from, or -1: every non-plain header value is
// searched, mostly short ones, where the general search costs more than
// the loop.
qsizetype FindWordStart(QStringView text, qsizetype from)
{
    const char16_t *characters = text.utf16();
    for (qsizetype i = from; i + 1 < text.size(); ++i) {
        if (characters[i] == u'=' && characters[i + 1] == u'?')
            return i;
    }
    return -1;
}

// Printable ASCII other than "?" and the blank.
bool IsEncodedTextCharacter(QChar c)
{
    return c.unicode() >= u'!' && c.unicode() <= u'~' && c != u'?';
}

// The first encoded word at or after from: a charset token, B or Q, then
// printable ASCII without "?" and blanks, between "=?", "?" and "?=". Where
// a candidate fails, the search goes on at the next "=?".
std::optional<WordSpan> FindEncodedWord(QStringView text, qsizetype from)
{
    for (qsizetype start = FindWordStart(text, from); start >= 0; start = FindWordStart(text, start + 1)) {
        qsizetype at = start + 2;
        const qsizetype charsetStart = at;
        while (at < text.size() && IsCharsetCharacter(text.at(at)))
            ++at;
        const qsizetype charsetEnd = at;
        if (charsetEnd == charsetStart || at + 2 >= text.size() || text.at(at) != u'?')
            continue;
        const QChar encoding = text.at(at + 1);
        const bool knownEncoding = encoding == u'B' || encoding == u'b' || encoding == u'Q' || encoding == u'q';
        if (!knownEncoding || text.at(at + 2) != u'?')
            continue;
        at += 3;
        const qsizetype textStart = at;
        while (at < text.size() && IsEncodedTextCharacter(text.at(at)))
            ++at;
        if (at + 1 >= text.size() || text.at(at) != u'?' || text.at(at + 1) != u'=')
            continue;
        return WordSpan{start, at + 2, text.mid(charsetStart, charsetEnd - charsetStart), encoding,
                        text.mid(textStart, at - textStart)};
    }
    return std::nullopt;
}

// Encoded text is printable ASCII, so each character is its byte.
std::optional<QByteArray> DecodeQ(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = char(text.at(i).unicode());
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexDigitValue(uchar(text.at(i + 1).unicode()));
            const int low = HexDigitValue(uchar(text.at(i + 2).unicode()));
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += char(high * 16 + low);
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

std::optional<QByteArray> DecodeB(QStringView text)
{
    // Names and subjects are short: their letters are narrowed on the stack.
    QVarLengthArray<char, 256> letters(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        letters[i] = char(text.at(i).unicode());
    // Decoded into a buffer of its own: the letters go with this frame.
    const QByteArray encoded = QByteArray::fromRawData(letters.data(), letters.size());
    auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding
                                                              | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

std::optional<EncodedWord> ReadEncodedWord(const WordSpan &span)
{
    QStringView charset = span.charset;
    // RFC 2231 lets a language follow the charset: "utf-8*en".
    if (const qsizetype star = charset.indexOf(u'*'); star >= 0)
        charset.truncate(star);
    const bool base64 = span.encoding == u'B' || span.encoding == u'b';
    std::optional<QByteArray> bytes = base64 ? DecodeB(span.text) : DecodeQ(span.text);
    if (!bytes)
        return std::nullopt;
    return EncodedWord{span.start, span.end, charset, std::move(*bytes)};
}

std::optional<QString> DecodeRun(const QList<EncodedWord> &run)
{
    QString text;
    qsizetype i = 0;
    while (i < run.size()) {
        const QStringView charset = run.at(i).charset;
        QByteArray bytes = run.at(i).bytes;
        for (++i; i < run.size() && run.at(i).charset.compare(charset, Qt::CaseInsensitive) == 0; ++i)
            bytes += run.at(i).bytes;
        const std::optional<QString> part = DecodeInCharset(bytes, charset);
        if (!part)
            return std::nullopt;
        text += *part;
    }
    return text;
}

bool IsSpacesAndTabs(QStringView text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

} // namespace

QString DecodeEncodedWords(const QString &text)
{
    std::optional<WordSpan> span = FindEncodedWord(text, 0);
    if (!span)
        return text;
    QString result;
    result.reserve(text.size());
    QList<EncodedWord> run; // adjacent decodable words not yet written
    qsizetype done = 0;     // text before this position is in result or in run
    const auto flushRun = [&] {
        if (run.isEmpty())
            return;
        const std::optional<QString> decoded = DecodeRun(run);
        result += decoded ? *decoded
                          : text.mid(run.first().start, run.last().end - run.first().start);
        run.clear();
    };

    for (; span; span = FindEncodedWord(text, done)) {
        const std::optional<EncodedWord> word = ReadEncodedWord(*span);
        const QStringView gap = QStringView(text).mid(done, span->start - done);
        if (!word || run.isEmpty() || !IsSpacesAndTabs(gap)) {
            flushRun();
            result += gap;
        }
        if (word)
            run.append(*word);
        else
            result += QStringView(text).mid(span->start, span->end - span->start);
        done = span->end;
    }
    flushRun();
    result += QStringView(text).mid(done);
    return result;
}
