/*
 * Collects a CAPA reply line by line. The first line decides positive or negative, and a negative
 * first line completes the reply. After a positive one, lines are kept, dot-unstuffed, up to a
 * lone dot. Offers and Arguments both search the kept lines through FindLine, whatever Complete
 * says.
 */
#include "session/capabilityreply.h"

namespace {
QString WithoutLineEnd(const QString &line)
{
    return line.endsWith(QStringLiteral("\r\n")) ? line.chopped(2) : line;
}
} // namespace

void CapabilityReply::Take(const QString &line)
{
    // Lines that arrive after the reply is complete are ignored.
    if (m_complete)
        return;
    const QString text = WithoutLineEnd(line);
    if (!m_started) {
        m_started = true;
        m_positive = text.startsWith(u'+');
        m_complete = !m_positive;
        return;
    }
    if (text == u".") {
        m_complete = true;
        return;
    }
    // A line of the reply that begins with a dot carries one more (RFC 1939).
    m_capabilities << (text.startsWith(u'.') ? text.mid(1) : text);
}

void CapabilityReply::TakeReply(const QString &reply)
{
    // Empty pieces are dropped, so an empty line never reaches Take.
    for (const QString &line : reply.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        Take(line);
}

bool CapabilityReply::Offers(const QString &keyword) const
{
    return FindLine(keyword).has_value();
}

QStringList CapabilityReply::Arguments(const QString &keyword) const
{
    const std::optional<QStringList> words = FindLine(keyword);
    return words ? words->mid(1) : QStringList();
}

std::optional<QStringList> CapabilityReply::FindLine(const QString &keyword) const
{
    for (const QString &capability : m_capabilities) {
        // Blanks are collapsed first. "SASL  PLAIN\tXOAUTH2" gives SASL, PLAIN and XOAUTH2, and
        // Arguments then returns PLAIN and XOAUTH2. The first line whose first word matches wins.
        const QStringList words = capability.simplified().split(u' ', Qt::SkipEmptyParts);
        if (!words.isEmpty() && words.first().compare(keyword, Qt::CaseInsensitive) == 0)
            return words;
    }
    return std::nullopt;
}
