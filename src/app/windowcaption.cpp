#include "app/windowcaption.h"

#include <QLocale>

namespace {
// 950 byte, 12,3 kB, 726 kB, 1,2 MB: one decimal while it says something.
QString SizeInUnits(qint64 bytes, const QLocale &locale)
{
    if (bytes < 1000)
        return QStringLiteral("%1 byte").arg(bytes);
    const char *const units[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return locale.toString(value, 'f', value < 100 ? 1 : 0) + u' ' + QLatin1StringView(units[unit]);
}
} // namespace

QString SessionCaption(qsizetype messages, qint64 bytes)
{
    const QLocale locale;
    const QString count = messages == 1 ? QStringLiteral("1 messaggio")
                                        : QStringLiteral("%1 messaggi").arg(locale.toString(messages));
    return QStringLiteral("%1 - %2, %3").arg(ProgramCaption, count, SizeInUnits(bytes, locale));
}
