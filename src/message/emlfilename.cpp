#include "message/emlfilename.h"

namespace {
constexpr qsizetype MaxNameChars = 100;

bool IsUnsafe(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
        || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph
        || QStringView(u"/\\:*?\"<>|").contains(c);
}

bool IsTrimmed(QChar c)
{
    return c == u'.' || c.isSpace();
}
} // namespace

QString EmlFileName(const QString &subject)
{
    QString name = subject.left(MaxNameChars);
    // A pair cut in two would be no character at all.
    if (!name.isEmpty() && name.back().isHighSurrogate())
        name.chop(1);
    for (QChar &c : name) {
        if (IsUnsafe(c))
            c = u'_';
    }
    qsizetype first = 0;
    while (first < name.size() && IsTrimmed(name.at(first)))
        ++first;
    qsizetype last = name.size();
    while (last > first && IsTrimmed(name.at(last - 1)))
        --last;
    name = name.mid(first, last - first);
    return (name.isEmpty() ? QStringLiteral("messaggio") : name) + QStringLiteral(".eml");
}
