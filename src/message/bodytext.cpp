#include "message/bodytext.h"

#include "session/charsets.h"

#include <QStringDecoder>
#include <QStringList>
#include <QTextDocumentFragment>

namespace {
QString InCharset(const QByteArray &bytes, const QByteArray &charset)
{
    const QByteArray name = charset.trimmed().toLower();
    if (name.isEmpty() || name == "us-ascii" || name == "ascii")
        return DecodeUtf8OrLatin1(bytes);
    QStringDecoder decoder(name == "iso-8859-1" || name == "latin1" ? "windows-1252" : name.constData());
    if (!decoder.isValid())
        return DecodeUtf8OrLatin1(bytes);
    return decoder.decode(bytes);
}

// What a style, script or head element holds is no text; one left open runs to the end.
QString WithoutElement(const QString &html, QStringView name)
{
    const QString open = QStringLiteral("<") + name.toString();
    const QString close = QStringLiteral("</") + name.toString();
    QString kept;
    qsizetype copied = 0;
    for (qsizetype start = html.indexOf(open, 0, Qt::CaseInsensitive); start >= 0;
         start = html.indexOf(open, copied, Qt::CaseInsensitive)) {
        const qsizetype after = start + open.size();
        // "<header>" or "<scripts>" are other elements.
        if (after < html.size() && html.at(after).isLetterOrNumber()) {
            kept += QStringView(html).mid(copied, after - copied);
            copied = after;
            continue;
        }
        kept += QStringView(html).mid(copied, start - copied);
        const qsizetype closing = html.indexOf(close, after, Qt::CaseInsensitive);
        const qsizetype end = closing < 0 ? -1 : html.indexOf(u'>', closing);
        copied = end < 0 ? html.size() : end + 1;
    }
    kept += QStringView(html).mid(copied);
    return kept;
}

QString WithNewlines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
} // namespace

QString PlainBodyText(const QByteArray &bytes, const QByteArray &charset)
{
    return WithNewlines(InCharset(bytes, charset));
}

QString HtmlBodyText(const QByteArray &bytes, const QByteArray &charset)
{
    QString html = InCharset(bytes, charset);
    for (const QStringView element : {u"head", u"style", u"script"})
        html = WithoutElement(html, element);
    QString text = WithNewlines(QTextDocumentFragment::fromHtml(html).toPlainText());
    text.replace(QChar::Nbsp, u' ');
    // Where an image stood, the document leaves a placeholder character.
    text.remove(QChar::ObjectReplacementCharacter);
    // The blanks that markup leaves at line ends show nothing.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1) == u' ')
            --end;
        line.truncate(end);
    }
    return lines.join(u'\n');
}
