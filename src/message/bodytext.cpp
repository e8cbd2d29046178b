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
    // The document leaves out what title, style, script and comments hold.
    QString text = WithNewlines(QTextDocumentFragment::fromHtml(InCharset(bytes, charset)).toPlainText());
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
