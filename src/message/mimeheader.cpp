/*
 * Parses MIME header sections and structured field values. ReadMimeHeader unfolds lines into name
 * and value fields and records where the body begins. ReadStructuredValue runs a Scanner over a
 * value to take its leading token and its ";"-separated parameters, gathering RFC 2231 sections by
 * base name and joining them after the loop, so that they replace plain values. JoinedSections
 * does the percent-decoding and picks the charset. ShownHeaderValue prepares a value for display
 * through the shared decoding helpers.
 */
#include "message/mimeheader.h"

#include "session/charsets.h"
#include "session/encodedwords.h"
#include "session/hexdigits.h"
#include "session/showntext.h"

#include <QByteArray>

#include <map>

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView WithoutLineEnd(QStringView line)
{
    // CR and LF are both stripped, repeatedly, so CR LF, a lone LF and stray CRs all leave only
    // the line's text.
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// Reads a structured value one lexical unit at a time (RFC 2045 5.1 with RFC 822 comments).
class Scanner {
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    {
    }

    bool atEnd()
    {
        skipBlanksAndComments();
        return m_at >= m_text.size();
    }
    // The next character is c: it is consumed.
    bool take(QChar c)
    {
        skipBlanksAndComments();
        if (m_at < m_text.size() && m_text.at(m_at) == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // A token, or, for values, a quoted string without its quotes and escapes.
    QString word(bool valueMayBeQuoted, QStringView stops)
    {
        skipBlanksAndComments();
        if (valueMayBeQuoted && m_at < m_text.size() && m_text.at(m_at) == u'"')
            return quoted();
        // A token or parameter name stops at a stop character, a blank, or a "(" that opens a
        // comment.
        const qsizetype start = m_at;
        while (m_at < m_text.size() && !stops.contains(m_text.at(m_at)) && !IsBlank(m_text.at(m_at))
               && m_text.at(m_at) != u'(')
            ++m_at;
        return m_text.mid(start, m_at - start).toString();
    }
    // Passes over whatever stands before the next ";".
    void skipToSemicolon()
    {
        // A quoted string is passed as a unit, so a ";" inside quotes does not end the parameter.
        while (m_at < m_text.size() && m_text.at(m_at) != u';') {
            if (m_text.at(m_at) == u'"')
                quoted();
            else
                ++m_at;
        }
    }

private:
    QString quoted()
    {
        QString value;
        ++m_at;
        while (m_at < m_text.size() && m_text.at(m_at) != u'"') {
            // A backslash escapes the next character, which is kept; a backslash as the last
            // character is kept itself.
            if (m_text.at(m_at) == u'\\' && m_at + 1 < m_text.size())
                ++m_at;
            value += m_text.at(m_at++);
        }
        // With no closing quote m_at ends one past the size, which every bound check here, using <
        // or >=, reads as the end.
        ++m_at; // the closing quote, when there is one
        return value;
    }
    void skipBlanksAndComments()
    {
        // Comments nest: each "(" deepens and each ")" closes one; inside, a backslash skips the
        // next character, so an escaped ")" does not close it. A ")" outside any comment stops the
        // skip. An unclosed comment runs to the end.
        int depth = 0;
        while (m_at < m_text.size()) {
            const QChar c = m_text.at(m_at);
            if (c == u'(')
                ++depth;
            else if (c == u')' && depth > 0)
                --depth;
            else if (depth == 0 && !IsBlank(c))
                return;
            else if (depth > 0 && c == u'\\')
                ++m_at;
            ++m_at;
        }
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

QByteArray PercentDecoded(QStringView text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only "%" followed by two hex digits is decoded; "a%41%zz" gives a, A, %, z, z. Other
        // characters keep their low byte.
        const int high = text.at(i) == u'%' && i + 2 < text.size() ? HexDigitValue(text.at(i + 1).unicode()) : -1;
        const int low = high >= 0 ? HexDigitValue(text.at(i + 2).unicode()) : -1;
        if (low < 0) {
            bytes += char(text.at(i).unicode() & 0xFF);
            continue;
        }
        bytes += char(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// The sections of one RFC 2231 parameter, by their number.
struct ExtendedParameter {
    std::map<int, std::pair<QString, bool>> sections; // value as written, and whether it is %-encoded
};

QString JoinedSections(const ExtendedParameter &parameter)
{
    QByteArray charset;
    QByteArray bytes;
    // The map is ordered by number, so sections join in numeric order whatever order they were
    // written in.
    for (const auto &[number, section] : parameter.sections) {
        QStringView value = section.first;
        // Only an encoded section 0 carries charset'language'; without two quotes its whole value
        // is text.
        if (section.second && number == 0) {
            // charset'language'text
            const qsizetype first = value.indexOf(u'\'');
            const qsizetype second = first >= 0 ? value.indexOf(u'\'', first + 1) : -1;
            if (second >= 0) {
                charset = value.left(first).toLatin1();
                value = value.mid(second + 1);
            }
        }
        bytes += section.second ? PercentDecoded(value) : value.toLatin1();
    }
    if (charset.isEmpty())
        return DecodeUtf8OrLatin1(bytes);
    // When DecodeInCharset gives no value, the bytes read as UTF-8 or Latin-1.
    return DecodeInCharset(bytes, charset).value_or(DecodeUtf8OrLatin1(bytes));
}

} // namespace

QString MimeHeader::value(QStringView name) const
{
    for (const MimeField &field : fields) {
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            return field.value;
    }
    return QString();
}

MimeHeader ReadMimeHeader(QStringView entity)
{
    MimeHeader header;
    QString current;
    // A field is kept only when its colon is past position 0, so a line without a colon, or
    // starting with one, is dropped.
    const auto finish = [&] {
        const qsizetype colon = current.indexOf(u':');
        if (colon > 0)
            header.fields.append({current.left(colon).trimmed(), current.mid(colon + 1).trimmed()});
        current.clear();
    };
    qsizetype start = 0;
    while (start < entity.size()) {
        qsizetype end = entity.indexOf(u'\n', start);
        end = end < 0 ? entity.size() : end + 1;
        const QStringView line = WithoutLineEnd(entity.mid(start, end - start));
        start = end;
        // start already points past this line, so bodyStart is the body's first character, or the
        // size when no empty line comes.
        if (line.trimmed().isEmpty())
            break;
        // A line starting with space or tab joins the previous one, keeping its blank; before any
        // field it is read as a line of its own.
        if (IsBlank(line.at(0)) && !current.isEmpty()) {
            current += line;
            continue;
        }
        finish();
        current = line.toString();
    }
    finish();
    header.bodyStart = start;
    return header;
}

StructuredValue ReadStructuredValue(const QString &value)
{
    StructuredValue result;
    Scanner scanner(value);
    const QStringView tokenStops(u";");
    result.token = scanner.word(false, tokenStops).toLower();
    // Anything between the token and the first ";", such as a second word, is passed over.
    scanner.skipToSemicolon();
    std::map<QString, ExtendedParameter> extended;
    while (scanner.take(u';')) {
        // A ";" with nothing after it ends the list.
        if (scanner.atEnd())
            break;
        const QString name = scanner.word(false, u";=").toLower();
        if (!scanner.take(u'=')) {
            scanner.skipToSemicolon();
            continue;
        }
        const QString parameterValue = scanner.word(true, tokenStops);
        scanner.skipToSemicolon();
        if (name.isEmpty())
            continue;
        // name*  name*0  name*0*  name*1 ...
        const qsizetype star = name.indexOf(u'*');
        if (star < 0) {
            // Of several plain values of one name, the first is kept.
            if (!result.parameters.contains(name))
                result.parameters.insert(name, DecodeEncodedWords(DecodeRawHeaderText(parameterValue)));
            continue;
        }
        const QStringView rest = QStringView(name).mid(star + 1);
        // "name*" is one encoded section numbered 0, "name*1" is plain and "name*1*" encoded;
        // "title*x" is dropped.
        const bool encoded = rest.endsWith(u'*') || rest.isEmpty();
        const QStringView number = rest.endsWith(u'*') ? rest.chopped(1) : rest;
        bool isNumber = number.isEmpty();
        const int section = isNumber ? 0 : number.toInt(&isNumber);
        if (!isNumber || section < 0)
            continue;
        // emplace keeps the first section of each number; a repeated number is ignored.
        extended[name.left(star)].sections.emplace(section, std::pair{parameterValue, encoded});
    }
    // An RFC 2231 value wins over a plain one of the same name: it is the one meant for readers that know it.
    for (const auto &[name, parameter] : extended)
        result.parameters.insert(name, JoinedSections(parameter));
    return result;
}

QString ShownHeaderValue(const QString &value)
{
    // Tabs are blanks by now; only blanks are trimmed, as in the list.
    QString shown = ShownText(DecodeEncodedWords(DecodeRawHeaderText(value)));
    qsizetype first = 0;
    while (first < shown.size() && shown.at(first) == u' ')
        ++first;
    qsizetype last = shown.size();
    while (last > first && shown.at(last - 1) == u' ')
        --last;
    return shown.mid(first, last - first);
}
