/*
 * Builds the caption "<program> - <count>, <size>", using the singular only for exactly one
 * message and the user's locale for the count's digit grouping and for SizeInUnits.
 */
#include "app/windowcaption.h"

#include "session/sizetext.h"

#include <QLocale>

QString SessionCaption(qsizetype messages, qint64 bytes)
{
    const QLocale locale;
    const QString count = messages == 1 ? QStringLiteral("1 messaggio")
                                        : QStringLiteral("%1 messaggi").arg(locale.toString(messages));
    return QStringLiteral("%1 - %2, %3").arg(ProgramCaption, count, SizeInUnits(bytes, locale));
}
