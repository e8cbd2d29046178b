/*
 * Gathers the icon resources in eight sizes, from 16 to 256 pixels, into one QIcon.
 */
#include "app/tallyboxicon.h"

QIcon TallyboxIcon()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/tallybox.png").arg(size), QSize(size, size));
    return icon;
}
