#include "message/readablemessage.h"

#include "message/bodytext.h"
#include "message/mimeheader.h"
#include "message/transferencoding.h"

namespace {
// Deeper nesting than this is no real message: its parts are left unread.
constexpr int MaxDepth = 32;

struct TextPart {
    QString type; // "text/plain" or "text/html"
    QStringView body;
    QString encoding;
    QString charset;
    bool cut = false;
};

struct Walk {
    std::optional<TextPart> plain;
    std::optional<TextPart> html;
    QList<MessageAttachment> attachments;
};

QStringView WithoutLineEnd(QStringView line)
{
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// A delimiter line: "--boundary" followed by nothing but blanks, or "--" and then anything (the closing one).
enum class Delimiter { None, Part, Close };
Delimiter DelimiterOf(QStringView line, const QString &boundary)
{
    if (!line.startsWith(u"--") || !line.mid(2).startsWith(boundary))
        return Delimiter::None;
    const QStringView rest = line.mid(2 + boundary.size());
    if (rest.startsWith(u"--"))
        return Delimiter::Close;
    return rest.trimmed().isEmpty() ? Delimiter::Part : Delimiter::None;
}

// How a part stands in the multipart that holds it.
struct Parent {
    QString defaultType;
    bool alternative = false;
};

void WalkEntity(QStringView entity, bool cut, const Parent &parent, int depth, Walk &walk);

// The parts between the delimiters; the line break before a delimiter
// belongs to it (RFC 2046 5.1.1). False when no delimiter came at all.
bool WalkMultipart(QStringView body, bool cut, const QString &boundary, const QString &type, int depth, Walk &walk)
{
    const Parent parent{type == u"multipart/digest" ? QStringLiteral("message/rfc822") : QStringLiteral("text/plain"),
                        type == u"multipart/alternative"};
    qsizetype partStart = -1;
    qsizetype lineStart = 0;
    while (lineStart < body.size()) {
        qsizetype end = body.indexOf(u'\n', lineStart);
        end = end < 0 ? body.size() : end + 1;
        const Delimiter delimiter = DelimiterOf(WithoutLineEnd(body.mid(lineStart, end - lineStart)), boundary);
        if (delimiter != Delimiter::None) {
            if (partStart >= 0) {
                qsizetype partEnd = lineStart;
                if (partEnd > partStart && body.at(partEnd - 1) == u'\n')
                    --partEnd;
                if (partEnd > partStart && body.at(partEnd - 1) == u'\r')
                    --partEnd;
                WalkEntity(body.mid(partStart, partEnd - partStart), false, parent, depth + 1, walk);
            }
            if (delimiter == Delimiter::Close)
                return true;
            partStart = end;
        }
        lineStart = end;
    }
    // No closing delimiter: the last part runs to the end of what came.
    if (partStart >= 0)
        WalkEntity(body.mid(partStart), cut, parent, depth + 1, walk);
    return partStart >= 0;
}

void WalkEntity(QStringView entity, bool cut, const Parent &parent, int depth, Walk &walk)
{
    const MimeHeader header = ReadMimeHeader(entity);
    const QStringView body = entity.mid(header.bodyStart);
    const QString typeField = header.value(u"Content-Type");
    StructuredValue type = ReadStructuredValue(typeField);
    // RFC 2045 5.2: a type that cannot be read is text/plain.
    if (!type.token.contains(u'/'))
        type = ReadStructuredValue(parent.defaultType);
    if (type.token.startsWith(u"multipart/")) {
        const QString boundary = type.parameters.value(QStringLiteral("boundary"));
        if (depth >= MaxDepth
            || (!boundary.isEmpty()
                && WalkMultipart(body, cut, boundary, type.token, depth, walk)))
            return;
        // Without its parts, what there is to read is its text.
        type = ReadStructuredValue(QStringLiteral("text/plain"));
    }
    const StructuredValue disposition = ReadStructuredValue(header.value(u"Content-Disposition"));
    QString name = disposition.parameters.value(QStringLiteral("filename"));
    if (name.isEmpty())
        name = type.parameters.value(QStringLiteral("name"));
    const QString encoding = header.value(u"Content-Transfer-Encoding");
    const bool isText = type.token == u"text/plain" || type.token == u"text/html";
    const bool unnamedInline = disposition.token != u"attachment" && name.isEmpty();
    if (isText && unnamedInline) {
        std::optional<TextPart> &slot = type.token == u"text/plain" ? walk.plain : walk.html;
        if (!slot)
            slot = TextPart{type.token, body, encoding, type.parameters.value(QStringLiteral("charset")), cut};
        return;
    }
    // An alternative's text in a form not read here is the same text still.
    if (parent.alternative && type.token.startsWith(u"text/") && unnamedInline)
        return;
    // A forwarded message is known by its subject.
    if (name.isEmpty() && type.token == u"message/rfc822")
        name = ReadMimeHeader(body).value(u"Subject");
    MessageAttachment attachment{ShownHeaderValue(name), std::nullopt};
    if (!cut)
        attachment.size = DecodeTransferEncoding(body.toLatin1(), encoding.toLatin1()).size();
    walk.attachments.append(attachment);
}
} // namespace

ReadableMessage ReadMessage(const FetchedMessage &message)
{
    const MimeHeader header = ReadMimeHeader(message.text);
    ReadableMessage readable;
    const auto shown = [&header](QStringView name) {
        const QString value = header.value(name);
        return value.isNull() ? QString() : ShownHeaderValue(value);
    };
    readable.from = shown(u"From");
    readable.to = shown(u"To");
    readable.cc = shown(u"Cc");
    readable.date = shown(u"Date");
    readable.subject = shown(u"Subject");

    Walk walk;
    WalkEntity(message.text, message.cut, Parent{QStringLiteral("text/plain")}, 0, walk);
    readable.attachments = walk.attachments;
    const std::optional<TextPart> &chosen = walk.plain ? walk.plain : walk.html;
    if (chosen) {
        const QByteArray bytes = DecodeTransferEncoding(chosen->body.toLatin1(), chosen->encoding.toLatin1());
        readable.textCut = chosen->cut;
        if (chosen->type == u"text/html") {
            const HtmlText html = HtmlBodyText(bytes, chosen->charset.toLatin1());
            readable.text = html.text;
            readable.textCut = readable.textCut || html.cut;
        } else {
            readable.text = PlainBodyText(bytes, chosen->charset.toLatin1());
        }
    }
    return readable;
}
