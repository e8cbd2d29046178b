#include "session/headerfields.h"

#include "session/charsets.h"
#include "session/encodedwords.h"

#include <QHash>
#include <QStringList>

namespace {

bool IsSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString TrimSpacesAndTabs(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsSpaceOrTab(text.at(first)))
        ++first;
    while (last > first && IsSpaceOrTab(text.at(last - 1)))
        --last;
    return text.mid(first, last - first).toString();
}

// The header lines after the status line, each folded field joined into one
// line (RFC 5322 unfolding drops only the line break). Ends at the first
// blank line or at the terminating "." line, whichever comes first.
QStringList UnfoldedHeaderLines(const QString &response)
{
    QStringList fields;
    const QStringList lines = response.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line == u".")
            break;
        if (line.startsWith(u'.'))
            line.remove(0, 1); // dot-stuffed
        // A line of blanks alone is taken as the separator too: reading on
        // would take body lines for headers.
        if (TrimSpacesAndTabs(line).isEmpty())
            break;
        if (IsSpaceOrTab(line.at(0))) {
            if (!fields.isEmpty())
                fields.last() += line;
            continue;
        }
        fields.append(line);
    }
    return fields;
}

// First raw value of each field, keyed by its lower-case name.
QHash<QString, QString> FirstFieldValues(const QStringList &headerLines)
{
    QHash<QString, QString> values;
    for (const QString &line : headerLines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        // Blanks before the colon are old but valid syntax ("Subject :").
        const QString name = TrimSpacesAndTabs(QStringView(line).left(colon)).toLower();
        if (name.isEmpty() || name.contains(u' ') || name.contains(u'\t'))
            continue;
        if (!values.contains(name))
            values.insert(name, line.mid(colon + 1));
    }
    return values;
}

QString DisplayValue(const QString &rawValue)
{
    return TrimSpacesAndTabs(DecodeEncodedWords(DecodeRawHeaderText(rawValue)));
}

// The media type before any parameters, with comments and blanks left out.
bool IsMultipartMixed(const QString &contentType)
{
    QString mediaType;
    int commentDepth = 0;
    for (const QChar c : contentType) {
        if (c == u'(') {
            ++commentDepth;
        } else if (c == u')') {
            if (commentDepth > 0)
                --commentDepth;
        } else if (commentDepth == 0) {
            if (c == u';')
                break;
            if (!c.isSpace())
                mediaType += c;
        }
    }
    return mediaType.compare(u"multipart/mixed", Qt::CaseInsensitive) == 0;
}

} // namespace

HeaderFields ExtractHeaderFields(const QString &response)
{
    if (response.startsWith(u'-'))
        return {};
    const QHash<QString, QString> values = FirstFieldValues(UnfoldedHeaderLines(response));
    HeaderFields fields;
    fields.From = DisplayValue(values.value(QStringLiteral("from")));
    fields.To = DisplayValue(values.value(QStringLiteral("to")));
    fields.Subject = DisplayValue(values.value(QStringLiteral("subject")));
    fields.Attachment = IsMultipartMixed(values.value(QStringLiteral("content-type")));
    return fields;
}
