#include "session/messageimages.h"

#include <QPainter>

namespace {

const int ImageSize = 16;
const QColor Outline(70, 70, 70);
const QColor Writing(150, 150, 150);

QPixmap BlankImage(int size)
{
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    return image;
}

// A sheet with a dog-eared top right corner and a few lines of writing.
void DrawSheet(QPainter &painter, const QRect &sheet, const QColor &paper)
{
    const int ear = 3;
    const QPoint earTop(sheet.right() - ear, sheet.top());
    const QPoint earSide(sheet.right(), sheet.top() + ear);
    painter.setPen(Outline);
    painter.setBrush(paper);
    painter.drawPolygon(QPolygon({sheet.topLeft(), earTop, earSide, sheet.bottomRight(),
                                  sheet.bottomLeft()}));
    painter.setBrush(paper.darker(130));
    painter.drawPolygon(QPolygon({earTop, QPoint(earTop.x(), earSide.y()), earSide}));

    painter.setPen(Writing);
    for (int y = sheet.top() + ear + 2; y < sheet.bottom() - 1; y += 2)
        painter.drawLine(sheet.left() + 2, y, sheet.right() - 2, y);
}

// Pixel art: one string per row, '#' marks a pixel in the given colour.
void DrawPixels(QPainter &painter, const QPoint &origin, std::initializer_list<const char *> rows,
                const QColor &colour)
{
    painter.setPen(colour);
    int y = origin.y();
    for (const char *row : rows) {
        for (int x = 0; row[x] != '\0'; ++x) {
            if (row[x] == '#')
                painter.drawPoint(origin.x() + x, y);
        }
        ++y;
    }
}

QPixmap SheetWithClip(const QColor &paper)
{
    QPixmap image = BlankImage(ImageSize);
    QPainter painter(&image);
    DrawSheet(painter, QRect(4, 2, 10, 13), paper);
    // Three legs: the outer loop joins the outer ones at the top, the inner
    // loop joins the left and the middle one at the bottom.
    DrawPixels(painter, QPoint(1, 0),
               {".###.", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#",
                "#.#..", "#.#..", ".#..."},
               QColor(45, 65, 120));
    return image;
}

QPixmap CardDrawer()
{
    QPixmap image = BlankImage(ImageSize);
    QPainter painter(&image);
    DrawSheet(painter, QRect(4, 0, 8, 10), Qt::white);

    const QColor wood(176, 120, 60);
    painter.setPen(wood.darker(180));
    painter.setBrush(wood.darker(130));
    painter.drawRect(1, 6, 13, 2); // the open top, seen from above
    painter.setBrush(wood);
    painter.drawRect(0, 8, 15, 7); // the front
    painter.setBrush(QColor(235, 225, 200));
    painter.drawRect(5, 10, 5, 2); // label holder
    painter.setPen(QColor(60, 40, 20));
    painter.drawLine(6, 14, 9, 14); // handle
    return image;
}

QPixmap OpenHand()
{
    QPixmap image = BlankImage(ImageSize);
    QPainter painter(&image);
    const QColor red(215, 30, 30);
    painter.setPen(red.darker(170));
    painter.setBrush(red);

    const int fingerTops[] = {2, 0, 1, 4}; // index to little finger
    for (int i = 0; i < 4; ++i)
        painter.drawRoundedRect(QRect(3 + 3 * i, fingerTops[i], 3, 10), 1, 1, Qt::AbsoluteSize);
    painter.drawPolygon(QPolygon({QPoint(4, 13), QPoint(0, 8), QPoint(0, 6), QPoint(2, 6),
                                  QPoint(5, 9)})); // thumb
    painter.drawRoundedRect(QRect(3, 8, 12, 7), 2, 2, Qt::AbsoluteSize); // palm
    // Join fingers and thumb to the palm, keeping the gaps between fingers.
    painter.fillRect(QRect(4, 8, 11, 2), red);
    painter.fillRect(QRect(3, 9, 2, 3), red);
    for (int i = 1; i < 4; ++i)
        painter.drawLine(3 + 3 * i, qMax(fingerTops[i - 1], fingerTops[i]) + 1, 3 + 3 * i, 9);
    return image;
}

} // namespace

QList<QPixmap> MessageListImages()
{
    return {SheetWithClip(QColor(200, 200, 200)), SheetWithClip(QColor(250, 225, 80)),
            CardDrawer(), OpenHand()};
}
