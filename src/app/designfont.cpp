/*
 * Fits the application font and the design's geometry to the desktop's font size.
 * FollowDesktopFontSize sets pointRatio for fonts and placeScale for positions, and DesignFont and
 * DesignScale read them. Both stay 1 until it runs.
 */
#include "app/designfont.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>

namespace {
double pointRatio = 1;
double placeScale = 1;

QFont ArialAt(double points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    return font;
}
} // namespace

void FollowDesktopFontSize()
{
    // A desktop may give its font's size in pixels only.
    const QFont desktop = QApplication::font();
    const double desktopPoints = desktop.pointSizeF() > 0 ? desktop.pointSizeF() : QFontInfo(desktop).pointSizeF();
    const double points = std::max(desktopPoints, DesignPoints);
    // With an 11 pt desktop font, pointRatio is 11 / 8.25 ≈ 1.33. A smaller desktop font gives 1.
    pointRatio = points / DesignPoints;
    // The height ratio of the two Arial fonts, never below 1.
    placeScale = std::max(1.0, QFontMetricsF(ArialAt(points)).height()
                                   / QFontMetricsF(ArialAt(DesignPoints)).height());
    QApplication::setFont(ArialAt(points));
}

double DesignScale()
{
    return placeScale;
}

QFont DesignFont(const QString &family, double designPoints)
{
    QFont font(family);
    font.setPointSizeF(designPoints * pointRatio);
    return font;
}
