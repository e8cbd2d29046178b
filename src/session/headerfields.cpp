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
    std::optional<QString> date;

    // Where a field of this name goes, if it is shown. The length first:
    // comparing without regard to case is slow, and most names are of no interest.
    std::optional<QString> *slotFor(QStringView name)
    {
        const auto is = [name](QStringView wanted) { return name.compare(wanted, Qt::CaseInsensitive) == 0; };
        switch (name.size()) {
        case 2:
            return is(u"to") ? &to : nullptr;
        case 4:
            return is(u"from") ? &from : is(u"date") ? &date : nullptr;
        case 7:
            return is(u"subject") ? &subject : nullptr;
        case 12:
            return is(u"content-type") ? &contentType : nullptr;
        default:
            return nullptr;
        }
    }

    // The slot a field with this (unfolded) text fills, or null.
    std::optional<QString> *openSlotFor(QStringView field)
    {
        const qsizetype colon = field.indexOf(u':');
        if (colon < 0)
            return nullptr;
        // Blanks before the colon are old but valid syntax ("Subject :").
        std::optional<QString> *slot = slotFor(TrimmedSpacesAndTabs(field.left(colon)));
        return slot && !slot->has_value() ? slot : nullptr;
    }

    // Whether a field that starts with this line can fill a slot: one whose
    // name is of no interest, or taken already, need not be unfolded.
    bool mayTake(QStringView firstLine)
    {
        return !firstLine.contains(u':') || openSlotFor(firstLine);
    }

    // Stored without the blanks around it, which the displayed value loses anyway.
    void take(QStringView field)
    {
        if (std::optional<QString> *slot = openSlotFor(field))
            *slot = TrimmedSpacesAndTabs(field.mid(field.indexOf(u':') + 1)).toString();
    }
};

// Reads the header lines after the status line, each folded field joined
// into one line (RFC 5322 unfolding drops only the line break), up to the
// first blank line or the terminating "." line, whichever comes first. Every
// check reads the headers of every message, so the reply is scanned in place.
RawFields ReadHeaderSection(QStringView response)
{
    RawFields raw;
    // The field being read: a view of its line, until a continuation line
    // makes it a copy with the continuations appended.
    QStringView field;
    QString folded;
    bool isFolded = false;
    const auto finishField = [&] {
        if (!field.isNull())
            raw.take(isFolded ? QStringView(folded) : field);
        field = QStringView();
    };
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
            if (field.isNull())
                continue;
            if (!isFolded)
                folded = field.toString();
            isFolded = true;
            folded += line;
            continue;
        }
        finishField();
        if (raw.mayTake(line))
            field = line;
        isFolded = false;
    }
    finishField();
    return raw;
}

// C0 and C1 controls, DEL included, and the invisible characters that act
// like them: bidirectional controls (a From could read "exe.jpg" backwards),
// zero-width characters and the Unicode line and paragraph separators.
bool IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0xFEFF;
}

QString DisplayValue(const QString &rawValue)
{
    const QString shown = WithoutControls(DecodeEncodedWords(DecodeRawHeaderText(rawValue)));
    const QStringView trimmed = TrimmedSpacesAndTabs(shown);
    return trimmed.size() == shown.size() ? shown : trimmed.toString();
}

// The media type before any parameters, with comments and blanks left out,
// compared as it is read.
bool IsMultipartMixed(const QString &contentType)
{
    const QLatin1StringView wanted("multipart/mixed");
    qsizetype matched = 0;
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
            if (c.isSpace())
                continue;
            if (matched == wanted.size() || c.toLower() != QLatin1Char(wanted.at(matched)))
                return false;
            ++matched;
        }
    }
    return matched == wanted.size();
}

// RFC 5322 date-time; a comment after it ("(CET)") is common and means nothing.
QDateTime MessageDate(const QString &value)
{
    QString text = value;
    const qsizetype comment = text.indexOf(u'(');
    if (comment >= 0)
        text.truncate(comment);
    return QDateTime::fromString(text.trimmed(), Qt::RFC2822Date);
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
    if (raw.date)
        fields.Date = MessageDate(*raw.date);
    return fields;
}

// A control character in a list cell shows as nothing, as a box or as a
// break in the row, and can make a value look like another: the spacing ones
// (tab, line ends, NEL) become a blank, every other one a visible substitute.
QString WithoutControls(const QString &text)
{
    QString shown = text; // copied only once a control turns up
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (IsControl(c))
            shown[i] = QChar::isSpace(c) ? QChar(u' ') : QChar(QChar::ReplacementCharacter);
    }
    return shown;
}
