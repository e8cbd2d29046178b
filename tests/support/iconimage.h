#pragma once

#include <QIcon>
#include <QImage>

// An icon as the pixels a 32-pixel tray shows, for comparing what is drawn.
inline QImage IconImage(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}
