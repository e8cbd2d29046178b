#include "message/readingtext.h"

#include "message/mimeheader.h"
#include "session/showntext.h"
#include "session/sizetext.h"

#include <QStringList>

namespace {
const QString CutMark = QStringLiteral("[...]");

// Line by line, so that the line ends stay and every other control is
// shown as in the list; the source keeps its tabs, which fold its headers.
enum class Tabs { AsInTheList, Kept };
QString Shown(QStringView text, Tabs tabs = Tabs::AsInTheList)
{
    QStringList lines;
    for (const QStringView line : text.split(u'\n')) {
        if (tabs == Tabs::AsInTheList) {
            lines << ShownText(line.toString());
            continue;
        }
        QStringList pieces;
        for (const QStringView piece : line.split(u'\t'))
            pieces << ShownText(piece.toString());
        lines << pieces.join(u'\t');
    }
    return lines.join(u'\n');
}

QString Field(const QString &label, const QString &value)
{
    return value.isEmpty() ? label : label + u' ' + value;
}
} // namespace

QString ReadingText(const ReadableMessage &message)
{
    QStringList lines{Field(QStringLiteral("Da:"), message.from), Field(QStringLiteral("A:"), message.to)};
    if (!message.cc.isNull())
        lines << Field(QStringLiteral("Cc:"), message.cc);
    lines << Field(QStringLiteral("Data:"), message.date) << Field(QStringLiteral("Oggetto:"), message.subject)
          << QString();
    QStringView text = message.text;
    // The blank lines after the last line of text say nothing.
    while (text.endsWith(u'\n'))
        text.chop(1);
    // A soft hyphen only says where a word may break, and this text breaks
    // no words: shown, it would stand as a hidden character mid-word.
    if (!text.isEmpty())
        lines << Shown(text.toString().remove(QChar::SoftHyphen));
    if (message.textCut)
        lines << CutMark;
    if (!message.attachments.isEmpty()) {
        if (!lines.last().isEmpty())
            lines << QString();
        lines << QStringLiteral("Allegati:");
        for (const MessageAttachment &attachment : message.attachments) {
            const QString name = attachment.name.isEmpty() ? QStringLiteral("(senza nome)") : attachment.name;
            lines << (attachment.size ? QStringLiteral("  %1 (%2)").arg(name, SizeInUnits(*attachment.size))
                                      : QStringLiteral("  ") + name);
        }
    }
    return lines.join(u'\n');
}

QString SourceText(const FetchedMessage &message)
{
    QString text = message.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    QString shown = Shown(text, Tabs::Kept);
    if (message.cut)
        shown += u'\n' + CutMark;
    return shown;
}

QString HeaderFieldsText(const FetchedMessage &message)
{
    QStringList lines;
    for (const MimeField &field : ReadMimeHeader(message.text).fields)
        lines << Field(ShownHeaderValue(field.name) + u':', ShownHeaderValue(field.value));
    return lines.join(u'\n');
}
