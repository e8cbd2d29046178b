#include "session/charsets.h"

#include <QStringDecoder>

bool IsKnownCharset(const QByteArray &charset)
{
    return QStringDecoder(charset.constData()).isValid();
}

std::optional<QString> DecodeInCharset(const QByteArray &bytes, const QByteArray &charset)
{
    // Stateless, so that a sequence cut off at the end counts as an error
    // instead of being held back for input that never comes.
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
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
    if (!hasEightBit)
        return latin1Text;
    return DecodeInCharset(latin1Text.toLatin1(), "UTF-8").value_or(latin1Text);
}
