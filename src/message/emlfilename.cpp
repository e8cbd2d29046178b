#include "message/emlfilename.h"

#include "session/showntext.h"

namespace {
constexpr qsizetype MaxNameCharacters = 100;
// A file system keeps 255 bytes of a name; the save writes a temporary file
// beside it first, named as the file and ".XXXXXX", and the name ends in ".eml".
constexpr qsizetype MaxNameBytes = 255 - 7 - 4;

bool IsUnsafe(char32_t c)
{
    return IsHiddenCharacter(c) || (c < 0x80 && QStringView(u"/\\:*?\"<>|").contains(QChar(c)));
}

bool IsTrimmed(char32_t c)
{
    return c == u'.' || QChar::isSpace(c);
}

// As UTF-8 writes it, which is how the file system stores the name.
qsizetype EncodedBytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}
} // namespace

QString EmlFileName(const QString &subject)
{
    QString name;
    qsizetype characters = 0;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < subject.size() && characters < MaxNameCharacters;) {
        char32_t c = subject.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < subject.size() && subject.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(subject.at(i), subject.at(i + 1));
            units = 2;
        }
        i += units;
        if (IsUnsafe(c))
            c = u'_';
        // No dots or blanks in front, and none of the room spent on them.
        if (name.isEmpty() && IsTrimmed(c))
            continue;
        if (bytes + EncodedBytes(c) > MaxNameBytes)
            break;
        name += QChar::fromUcs4(c);
        bytes += EncodedBytes(c);
        ++characters;
    }
    qsizetype last = name.size();
    while (last > 0 && IsTrimmed(name.at(last - 1).unicode()))
        --last;
    name.truncate(last);
    return (name.isEmpty() ? QStringLiteral("messaggio") : name) + QStringLiteral(".eml");
}
