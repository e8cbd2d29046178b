#include "session/encodedwords.h"

#include "session/charsets.h"

#include <QList>
#include <QRegularExpression>

#include <optional>

namespace {

struct EncodedWord {
    qsizetype start = 0;
    qsizetype end = 0;
    QByteArray charset;
    QByteArray bytes;
};

const QRegularExpression &EncodedWordPattern()
{
    // charset token, B or Q, then printable ASCII without "?" and blanks.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(=\?([A-Za-z0-9!#$%&'*+\-^_`{|}~]+)\?([BbQq])\?([!->@-~]*)\?=)re"));
    return pattern;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<QByteArray> DecodeQ(const QByteArray &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexValue(text.at(i + 1));
            const int low = HexValue(text.at(i + 2));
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

std::optional<QByteArray> DecodeB(const QByteArray &text)
{
    auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

std::optional<EncodedWord> ReadEncodedWord(const QRegularExpressionMatch &match)
{
    QByteArray charset = match.captured(1).toLatin1();
    // RFC 2231 lets a language follow the charset: "utf-8*en".
    if (const qsizetype star = charset.indexOf('*'); star >= 0)
        charset.truncate(star);
    if (!IsKnownCharset(charset))
        return std::nullopt;
    const QByteArray text = match.captured(3).toLatin1();
    const bool base64 = match.captured(2).compare(u"B", Qt::CaseInsensitive) == 0;
    const std::optional<QByteArray> bytes = base64 ? DecodeB(text) : DecodeQ(text);
    if (!bytes)
        return std::nullopt;
    return EncodedWord{match.capturedStart(), match.capturedEnd(), charset, *bytes};
}

std::optional<QString> DecodeRun(const QList<EncodedWord> &run)
{
    QString text;
    qsizetype i = 0;
    while (i < run.size()) {
        const QByteArray &charset = run.at(i).charset;
        QByteArray bytes;
        for (; i < run.size() && run.at(i).charset.compare(charset, Qt::CaseInsensitive) == 0; ++i)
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

// Whether "=?", the start of every encoded word, occurs in text.
bool MayHoldEncodedWord(QStringView text)
{
    for (qsizetype at = text.indexOf(u'='); at >= 0 && at + 1 < text.size(); at = text.indexOf(u'=', at + 1)) {
        if (text.at(at + 1) == u'?')
            return true;
    }
    return false;
}

} // namespace

QString DecodeEncodedWords(const QString &text)
{
    // Most header values hold no encoded word; the pattern search is the costly part.
    if (!MayHoldEncodedWord(text))
        return text;
    QString result;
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

    QRegularExpressionMatchIterator matches = EncodedWordPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const std::optional<EncodedWord> word = ReadEncodedWord(match);
        const QStringView gap = QStringView(text).mid(done, match.capturedStart() - done);
        if (!word || run.isEmpty() || !IsSpacesAndTabs(gap)) {
            flushRun();
            result += gap;
        }
        if (word)
            run.append(*word);
        else
            result += match.capturedView();
        done = match.capturedEnd();
    }
    flushRun();
    result += QStringView(text).mid(done);
    return result;
}
