#include "session/showntext.h"

namespace {
char16_t Substitute(char32_t c)
{
    return QChar::isSpace(c) ? u' ' : char16_t(QChar::ReplacementCharacter);
}
} // namespace

bool IsHiddenCharacter(char32_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return false; // printable ASCII, nearly every character shown
    if (c >= 0xA0 && c <= 0xFF)
        return c == 0xAD; // Latin-1's only invisible one, the soft hyphen
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        // The grapheme joiner is a combining mark, the fillers letters: all show as nothing.
        return c == 0x034F || c == 0x115F || c == 0x3164 || c == 0xFFA0;
    }
}

QString ShownText(const QString &text)
{
    const char16_t *units = QStringView(text).utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && !IsHiddenCharacter(units[i]))
        ++i;
    if (i == size)
        return text; // no copy for the usual text
    // A pair becomes one unit at most: the text never grows.
    QString shown(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(shown.data());
    std::copy(units, units + i, out);
    qsizetype length = i;
    while (i < size) {
        const char16_t unit = units[i];
        const bool paired = QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]);
        const char32_t c = paired ? QChar::surrogateToUcs4(unit, units[i + 1]) : unit;
        if (IsHiddenCharacter(c)) {
            out[length++] = Substitute(c);
        } else {
            out[length++] = unit;
            if (paired)
                out[length++] = units[i + 1];
        }
        i += paired ? 2 : 1;
    }
    shown.truncate(length);
    return shown;
}

QString ShownExcerpt(const QString &text, qsizetype maxChars)
{
    qsizetype end = std::min(text.size(), maxChars);
    // Never half a pair.
    if (end > 0 && end < text.size() && QChar::isHighSurrogate(text.at(end - 1).unicode())
        && QChar::isLowSurrogate(text.at(end).unicode()))
        --end;
    const QString shown = ShownText(text.left(end));
    qsizetype first = 0;
    qsizetype last = shown.size();
    while (first < last && shown.at(first) == u' ')
        ++first;
    while (last > first && shown.at(last - 1) == u' ')
        --last;
    const QString excerpt = shown.mid(first, last - first);
    return end < text.size() ? excerpt + QStringLiteral("...") : excerpt;
}
