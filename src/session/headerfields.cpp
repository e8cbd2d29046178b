#include "session/headerfields.h"

#include "session/charsets.h"
#include "session/encodedwords.h"
#include "session/showntext.h"

#include <QStringView>

#include <bit>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Every row's headers are scanned: a plain loop over short stretches (a
// name up to its colon) beats the library's search, which is built for
// long texts.
qsizetype Find(QStringView text, char16_t wanted, qsizetype from = 0)
{
    const char16_t *characters = text.utf16();
    for (qsizetype i = from; i < text.size(); ++i) {
        if (characters[i] == wanted)
            return i;
    }
    return -1;
}

// The next line end at or after from, or -1. Header lines run long
// (Received, DKIM) and every row's are read: eight characters are compared
// at a time, with none of the general search's set-up for each line.
qsizetype FindLineEnd(QStringView text, qsizetype from)
{
#if defined(__SSE2__)
    const char16_t *characters = text.utf16();
    const __m128i lineFeeds = _mm_set1_epi16(short(u'\n'));
    qsizetype i = from;
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(characters + i));
        if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(eight, lineFeeds)))
            return i + std::countr_zero(unsigned(found)) / 2;
    }
    return Find(text, u'\n', i);
#else
    return Find(text, u'\n', from);
#endif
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

// A field's raw value: a view into the reply, or into the field's own copy
// when continuation lines were joined to it.
struct RawValue {
    bool found = false;
    QStringView value;
    QString joined;
};

// The raw values of the fields shown, each its first occurrence; a field that
// is present but empty counts as found.
struct RawFields {
    RawValue from;
    RawValue to;
    RawValue subject;
    RawValue contentType;
    RawValue date;

    // Where a field of this name goes, if it is shown. The length first: most
    // names are of no interest. Names are ASCII, and the reply holds nothing
    // past Latin-1, where only A-Z fold onto ASCII letters.
    RawValue *slotFor(QStringView name)
    {
        const auto is = [name](std::string_view wanted) {
            for (qsizetype i = 0; i < name.size(); ++i) {
                const char16_t c = name.at(i).unicode();
                if ((c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c) != char16_t(wanted[size_t(i)]))
                    return false;
            }
            return true;
        };
        switch (name.size()) {
        case 2:
            return is("to") ? &to : nullptr;
        case 4:
            return is("from") ? &from : is("date") ? &date : nullptr;
        case 7:
            return is("subject") ? &subject : nullptr;
        case 12:
            return is("content-type") ? &contentType : nullptr;
        default:
            return nullptr;
        }
    }

    // The slot a field with this (unfolded) text fills, or null.
    RawValue *openSlotFor(QStringView field)
    {
        const qsizetype colon = Find(field, u':');
        if (colon < 0)
            return nullptr;
        // Blanks before the colon are old but valid syntax ("Subject :").
        RawValue *slot = slotFor(TrimmedSpacesAndTabs(field.left(colon)));
        return slot && !slot->found ? slot : nullptr;
    }

    // Kept without the blanks around it, which the displayed value loses
    // anyway; a field joined from several lines gets its own copy, the rest
    // point into the reply.
    static void fill(RawValue &slot, QStringView field, bool joined)
    {
        slot.found = true;
        if (joined) {
            slot.joined = field.toString();
            field = slot.joined;
        }
        slot.value = TrimmedSpacesAndTabs(field.mid(Find(field, u':') + 1));
    }
};

// Reads the header lines after the status line, each folded field joined
// into one line (RFC 5322 unfolding drops only the line break), up to the
// first blank line or the terminating "." line, whichever comes first. Every
// check reads the headers of every message, so the reply is scanned in place
// and each line is looked at once.
RawFields ReadHeaderSection(QStringView response)
{
    RawFields raw;
    // The field being read: a view of its first line, until a continuation
    // line makes it a copy with the continuations appended. Fields of no
    // interest, or taken already, are not read at all.
    QStringView field;
    QString folded;
    bool isFolded = false;
    // Where the field goes, known from its first line when the colon is
    // there; otherwise the name runs on and the whole field decides.
    RawValue *slot = nullptr;
    const auto finishField = [&] {
        if (field.isNull())
            return;
        const QStringView text = isFolded ? QStringView(folded) : field;
        if (RawValue *target = slot ? slot : raw.openSlotFor(text))
            RawFields::fill(*target, text, isFolded);
        field = QStringView();
    };
    qsizetype next = FindLineEnd(response, 0);
    while (next >= 0) {
        const qsizetype start = next + 1;
        next = FindLineEnd(response, start);
        QStringView line = response.mid(start, (next < 0 ? response.size() : next) - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.size() == 1 && line.front() == u'.')
            break;
        if (line.startsWith(u'.'))
            line = line.mid(1); // dot-stuffed
        if (line.isEmpty())
            break;
        if (IsSpaceOrTab(line.front())) {
            // A line of blanks alone is taken as the separator too: reading
            // on would take body lines for headers.
            if (TrimmedSpacesAndTabs(line).isEmpty())
                break;
            if (field.isNull())
                continue;
            if (!isFolded)
                folded = field.toString();
            isFolded = true;
            folded += line;
            continue;
        }
        finishField();
        isFolded = false;
        const qsizetype colon = Find(line, u':');
        if (colon < 0) {
            slot = nullptr;
            field = line;
            continue;
        }
        // The line opens with no blank: only blanks before the colon can need trimming.
        QStringView name = line.left(colon);
        if (colon > 0 && IsSpaceOrTab(name.back()))
            name = TrimmedSpacesAndTabs(name);
        slot = raw.slotFor(name);
        if (slot && !slot->found)
            field = line;
    }
    finishField();
    return raw;
}

// Printable ASCII without an encoded word: nothing to decode or replace.
bool IsPlainValue(QStringView value)
{
    const char16_t *characters = value.utf16();
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = characters[i];
        if (c < 0x20 || c > 0x7E || (c == u'=' && i + 1 < value.size() && characters[i + 1] == u'?'))
            return false;
    }
    return true;
}

QString DisplayValue(QStringView rawValue)
{
    // The stored value has no blanks around it, so a plain one is shown as it is.
    if (IsPlainValue(rawValue))
        return rawValue.toString();
    const QString shown = ShownText(DecodeEncodedWords(DecodeRawHeaderText(rawValue.toString())));
    const QStringView trimmed = TrimmedSpacesAndTabs(shown);
    return trimmed.size() == shown.size() ? shown : trimmed.toString();
}

// The media type before any parameters, with comments and blanks left out,
// compared as it is read.
bool IsMultipartMixed(QStringView contentType)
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

// Reads the digits at the cursor, exactly count of them, or fails.
bool ReadDigits(QStringView text, qsizetype &at, int count, int &value)
{
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || text.at(at) < u'0' || text.at(at) > u'9')
            return false;
        value = value * 10 + (text.at(at).unicode() - u'0');
    }
    return true;
}

bool ReadLiteral(QStringView text, qsizetype &at, QStringView literal)
{
    if (text.size() - at < literal.size())
        return false;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (text.at(at + i) != literal.at(i))
            return false;
    }
    at += literal.size();
    return true;
}

// The shape nearly every server writes, "Mon, 7 Dec 2026 09:05:00 +0100",
// read directly: every row has a date, and the general parser costs as much
// as the rest of the headers. Anything else is left to the general parser.
std::optional<QDateTime> UsualDate(QStringView text)
{
    static constexpr QStringView Days[] = {u"Mon, ", u"Tue, ", u"Wed, ", u"Thu, ", u"Fri, ", u"Sat, ", u"Sun, "};
    static constexpr QStringView Months[] = {u" Jan ", u" Feb ", u" Mar ", u" Apr ", u" May ", u" Jun ",
                                             u" Jul ", u" Aug ", u" Sep ", u" Oct ", u" Nov ", u" Dec "};
    qsizetype at = 0;
    int dayName = 0;
    while (dayName < 7 && !ReadLiteral(text, at, Days[dayName]))
        ++dayName;
    const qsizetype dayStart = at;
    int day = 0;
    if (!ReadDigits(text, at, 2, day)) {
        at = dayStart;
        if (!ReadDigits(text, at, 1, day))
            return std::nullopt;
    }
    int month = 0;
    while (month < 12 && !ReadLiteral(text, at, Months[month]))
        ++month;
    int year = 0, hour = 0, minute = 0, second = 0, offsetHours = 0, offsetMinutes = 0;
    if (month == 12 || !ReadDigits(text, at, 4, year) || !ReadLiteral(text, at, u" ")
        || !ReadDigits(text, at, 2, hour) || !ReadLiteral(text, at, u":") || !ReadDigits(text, at, 2, minute)
        || !ReadLiteral(text, at, u":") || !ReadDigits(text, at, 2, second) || !ReadLiteral(text, at, u" ")
        || at >= text.size())
        return std::nullopt;
    const QChar sign = text.at(at++);
    if ((sign != u'+' && sign != u'-') || !ReadDigits(text, at, 2, offsetHours)
        || !ReadDigits(text, at, 2, offsetMinutes) || at != text.size())
        return std::nullopt;
    const QDate date(year, month + 1, day);
    const bool unknownZone = sign == u'-' && offsetHours == 0 && offsetMinutes == 0;
    if (year < 1000 || !date.isValid() || hour > 23 || minute > 59 || second > 59 || offsetHours > 14
        || offsetMinutes > 59 || unknownZone)
        return std::nullopt;
    // A day name that contradicts the date makes the whole date unreadable, as it does to the general parser.
    if (dayName < 7 && date.dayOfWeek() != dayName + 1)
        return QDateTime();
    const int offset = (sign == u'-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    return QDateTime(date, QTime(hour, minute, second), Qt::OffsetFromUTC, offset);
}

// RFC 5322 date-time; a comment after it ("(CET)") is common and means nothing.
QDateTime MessageDate(QStringView text)
{
    const qsizetype comment = text.indexOf(u'(');
    if (comment >= 0)
        text.truncate(comment);
    text = text.trimmed();
    if (const std::optional<QDateTime> usual = UsualDate(text))
        return *usual;
    return QDateTime::fromString(text, Qt::RFC2822Date);
}

} // namespace

HeaderFields ExtractHeaderFields(const QString &response)
{
    if (response.startsWith(u'-'))
        return {};
    const RawFields raw = ReadHeaderSection(response);
    HeaderFields fields;
    fields.From = DisplayValue(raw.from.value);
    fields.To = DisplayValue(raw.to.value);
    fields.Subject = DisplayValue(raw.subject.value);
    fields.Attachment = IsMultipartMixed(raw.contentType.value);
    if (raw.date.found)
        fields.Date = MessageDate(raw.date.value);
    return fields;
}
