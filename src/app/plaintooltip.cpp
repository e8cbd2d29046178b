#include "app/plaintooltip.h"

#include <QTextDocument>

QString PlainToolTip(const QString &text)
{
    // Blanks become non-breaking ones: the lines do not wrap, as plain text's do not.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
