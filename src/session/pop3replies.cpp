#include "session/pop3replies.h"

#include <QSet>

#include <algorithm>

namespace {
// A list of capabilities is a few lines; more is a broken server.
constexpr qsizetype CapabilitiesBudget = 64 * 1024;
// A listing longer than this is a broken server, not a mailbox.
constexpr qsizetype ListingBudgetLines = 1000000;
constexpr qsizetype ListingBudgetChars = 32 * 1024 * 1024;
// A header section larger than this is no header section.
constexpr qsizetype HeadersBudget = 1024 * 1024;
// A preview shows this much of a message at most.
constexpr qsizetype PreviewBudget = 4 * 1024 * 1024;

// Whether text is number as decimal text, as QString::number writes it: no
// sign, no leading zero. Every row's UIDL line is checked so.
bool IsDecimal(QStringView text, qsizetype number)
{
    if (text.isEmpty() || text.size() > 18 || text.front() == u'0')
        return false;
    qsizetype value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value == number;
}
} // namespace

ReplyShape CapabilitiesReply()
{
    return ReplyShape::MultiLine(CapabilitiesBudget);
}

ReplyShape ListingReply()
{
    ReplyShape shape = IdListingReply();
    shape.endsOnAnyDot = true;
    return shape;
}

ReplyShape IdListingReply()
{
    ReplyShape shape = ReplyShape::MultiLine(ListingBudgetChars, ListingBudgetLines);
    shape.keepText = false;
    return shape;
}

ReplyShape HeadersReply()
{
    return ReplyShape::MultiLine(HeadersBudget);
}

ReplyShape PreviewReply()
{
    return ReplyShape::MultiLine(PreviewBudget, 0, ReplyShape::Overflow::Truncate);
}

ReplyShape MessageReply()
{
    ReplyShape shape = ReplyShape::MultiLine(0);
    shape.keepText = false;
    return shape;
}

namespace {
constexpr qsizetype MaxIdLength = 70;

bool IsIdCharacter(QChar c)
{
    return c.unicode() >= 0x21 && c.unicode() <= 0x7E;
}
} // namespace

std::optional<QStringList> TrustedIds(const QStringList &lines)
{
    QStringList ids;
    ids.reserve(lines.size());
    QSet<QString> seen;
    seen.reserve(lines.size());
    for (const QString &delivered : lines) {
        QStringView line(delivered);
        if (line.endsWith(u"\r\n"))
            line.chop(2);
        const qsizetype blank = line.indexOf(u' ');
        if (blank <= 0 || !IsDecimal(line.left(blank), ids.size() + 1))
            return std::nullopt;
        const QStringView id = line.mid(blank + 1);
        if (id.isEmpty() || id.size() > MaxIdLength || !std::all_of(id.begin(), id.end(), IsIdCharacter))
            return std::nullopt;
        QString kept = id.toString();
        if (seen.contains(kept))
            return std::nullopt;
        seen.insert(kept);
        ids.append(std::move(kept));
    }
    return ids;
}
