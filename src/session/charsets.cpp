#include "session/charsets.h"

#include <QStringDecoder>

QString DecodeUtf8OrLatin1(const QByteArray &bytes)
{
    // By encoding rather than by name: looking the name up costs more than decoding a header.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

std::optional<QString> DecodeInCharset(const QByteArray &bytes, QAnyStringView charset)
{
    // Stateless, so that a sequence cut off at the end counts as an error
    // instead of being held back for input that never comes. Nearly every
    // header says UTF-8, and the name's lookup cost more than the decoding.
    QStringDecoder decoder
        = QAnyStringView::compare(charset, QLatin1StringView("utf-8"), Qt::CaseInsensitive) == 0
              ? QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)
              : QStringDecoder(charset.toString().toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return DecodeUtf8OrLatin1(bytes);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString DecodeRawHeaderText(const QString &latin1Text)
{
    bool hasEightBit = false;
    for (const QChar c : latin1Text) {
        if (c.unicode() > 0xFF)
            return latin1Text; // already more than bytes: nothing to reinterpret
        if (c.unicode() >= 0x80)
            hasEightBit = true;
    }
    return hasEightBit ? DecodeUtf8OrLatin1(latin1Text.toLatin1()) : latin1Text;
}
