/*
 * Turns a POP3 TOP or RETR reply into message text: it checks the positive status, drops the
 * status line, the closing dot line and any cut marker, then undoes dot-stuffing line by line.
 * Whether the message counts as cut follows the truncation flag or, for a TOP, its body line count
 * against what was asked.
 */
#include "message/fetchedmessage.h"

#include <QByteArray>

namespace {
const QLatin1StringView ClosingLine(".\r\n");
const QLatin1StringView CutLine("[...]\r\n");

// Lines after the first empty line (or line of blanks, as the list reads headers).
qsizetype BodyLineCount(QStringView text)
{
    qsizetype lines = 0;
    bool inBody = false;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        end = end < 0 ? text.size() : end + 1;
        if (inBody)
            ++lines;
        else if (text.mid(start, end - start).trimmed().isEmpty())
            inBody = true;
        start = end;
    }
    return lines;
}
} // namespace

FetchedMessage MessageOfReply(const QString &reply, bool truncated, const ReplyLimits &limits)
{
    FetchedMessage message;
    // A reply not starting with '+' gives an empty, uncut message.
    if (!reply.startsWith(u'+'))
        return message;
    const qsizetype statusEnd = reply.indexOf(u'\n');
    if (statusEnd < 0)
        return message;
    QStringView lines = QStringView(reply).mid(statusEnd + 1);
    if (lines.endsWith(ClosingLine))
        lines.chop(ClosingLine.size());
    // The marker goes only when the connection says it cut the reply, so a message whose own last
    // line is "[...]" keeps it.
    if (truncated && lines.endsWith(CutLine))
        lines.chop(CutLine.size());

    message.text.reserve(lines.size());
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = lines.indexOf(u'\n', start);
        end = end < 0 ? lines.size() : end + 1;
        // RFC 1939: a line that begins with the dot was sent with one more.
        const qsizetype from = lines.at(start) == u'.' ? start + 1 : start;
        message.text += lines.mid(from, end - from);
        start = end;
    }
    message.cut = truncated;
    if (!truncated && limits.bodyLines >= 0 && BodyLineCount(message.text) >= limits.bodyLines)
        message.cut = limits.listedBytes <= 0 || message.text.size() < limits.listedBytes;
    return message;
}

QByteArray MessageFileBytes(const FetchedMessage &message)
{
    return message.text.toLatin1();
}
