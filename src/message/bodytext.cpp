/*
 * Decodes body bytes by their declared charset, then either normalises line ends for a plain body
 * or hands the text to the HTML reader.
 */
#include "message/bodytext.h"

#include "session/charsets.h"

#include <QStringDecoder>

namespace {
QString InCharset(const QByteArray &bytes, const QByteArray &charset)
{
    // Trimmed and lower-cased so that " UTF-8 " and "utf-8" compare alike against the names below.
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
    // CR LF must become LF before lone CRs do, or each CR LF would turn into two line ends.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
} // namespace

QString PlainBodyText(const QByteArray &bytes, const QByteArray &charset)
{
    return WithNewlines(InCharset(bytes, charset));
}

HtmlText HtmlBodyText(const QByteArray &bytes, const QByteArray &charset)
{
    return ReadHtmlText(InCharset(bytes, charset));
}
