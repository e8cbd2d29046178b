#include "session/headerfields.h"

#include "session/charsets.h"
#include "session/encodedwords.h"

#include <QStringView>

#include <optional>

namespace {

bool IsSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView TrimmedSpacesAndTabs(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsSpaceOrTab(text.at(first)))
        ++first;
    while (last > first && IsSpaceOrTab(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// The raw values of the fields shown, each its first occurrence; a field that
// is present but empty counts as found.
struct RawFields {
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<QString> subject;
    std::optional<QString> contentType;

    void take(QStringView field)
    {
        const qsizetype colon = field.indexOf(u':');
        if (colon < 0)
            return;
        // Blanks before the colon are old but valid syntax ("Subject :").
        const QStringView name = TrimmedSpacesAndTabs(field.left(colon));
        const struct {
            QStringView name;
            std::optional<QString> *slot;
        } wanted[] = {{u"from", &from}, {u"to", &to}, {u"subject", &subject}, {u"content-type", &contentType}};
        std::optional<QString> *slot = nullptr;
        for (const auto &candidate : wanted) {
            // The length first: comparing without regard to case is slow, and most names are of no interest.
            if (name.size() == candidate.name.size() && name.compare(candidate.name, Qt::CaseInsensitive) == 0)
                slot = candidate.slot;
        }
        if (slot && !slot->has_value())
            *slot = field.mid(colon + 1).toString();
    }
};

// Reads the header lines after the status line, each folded field joined
// into one line (RFC 5322 unfolding drops only the line break), up to the
// first blank line or the terminating "." line, whichever comes first. Every
// check reads the headers of every message, so the reply is scanned in place.
RawFields ReadHeaderSection(QStringView response)
{
    RawFields raw;
    QString field;
    bool inField = false;
    qsizetype next = response.indexOf(u'\n');
    while (next >= 0) {
        const qsizetype start = next + 1;
        next = response.indexOf(u'\n', start);
        QStringView line = response.mid(start, (next < 0 ? response.size() : next) - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line == u".")
            break;
        if (line.startsWith(u'.'))
            line = line.mid(1); // dot-stuffed
        // A line of blanks alone is taken as the separator too: reading on
        // would take body lines for headers.
        if (TrimmedSpacesAndTabs(line).isEmpty())
            break;
        if (IsSpaceOrTab(line.at(0))) {
            if (inField)
                field += line;
            continue;
        }
        if (inField)
            raw.take(field);
        // Refilled rather than replaced: one buffer serves every field.
        field.resize(0);
        field += line;
        inField = true;
    }
    if (inField)
        raw.take(field);
    return raw;
}

QString DisplayValue(const QString &rawValue)
{
    return TrimmedSpacesAndTabs(DecodeEncodedWords(DecodeRawHeaderText(rawValue))).toString();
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
    const RawFields raw = ReadHeaderSection(response);
    HeaderFields fields;
    fields.From = DisplayValue(raw.from.value_or(QString()));
    fields.To = DisplayValue(raw.to.value_or(QString()));
    fields.Subject = DisplayValue(raw.subject.value_or(QString()));
    fields.Attachment = IsMultipartMixed(raw.contentType.value_or(QString()));
    return fields;
}
