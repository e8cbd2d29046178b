/*
 * Paints a closed padlock on a 64-pixel transparent pixmap with antialiasing. A grey arch forms
 * the shackle, a golden rounded body is drawn over its legs, and a dark circle and bar make the
 * keyhole.
 */
#include "app/padlockimage.h"

#include <QPainter>
#include <QPainterPath>

QPixmap PadlockImage()
{
    const int size = 64;
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The shackle: a thick arch whose legs disappear into the body.
    QPen shackle(QColor(110, 110, 120), 7);
    // Flat caps end the legs exactly at y 32, which lies inside the body, whose top is at y 29.
    shackle.setCapStyle(Qt::FlatCap);
    painter.setPen(shackle);
    painter.setBrush(Qt::NoBrush);
    QPainterPath arch;
    arch.moveTo(19, 32);
    arch.lineTo(19, 20);
    // The arc starts at the left point (19, 20) and sweeps -180 degrees over the top to the right
    // point (45, 20), where the right leg starts.
    arch.arcTo(QRectF(19, 6, 26, 28), 180, -180);
    arch.lineTo(45, 32);
    painter.drawPath(arch);

    // The body, golden, with a keyhole.
    painter.setPen(QPen(QColor(140, 100, 0), 2));
    painter.setBrush(QColor(230, 180, 30));
    // The body is drawn after the shackle, so it covers the legs from y 29 down.
    painter.drawRoundedRect(QRectF(9, 29, 46, 32), 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 50, 0));
    painter.drawEllipse(QPointF(32, 42), 4.5, 4.5);
    painter.drawRect(QRectF(30, 43, 4, 10));
    return image;
}
