#pragma once

#include <QFont>

// The windows are designed for Arial 8.25 pt. On a desktop whose font is
// larger, every window takes that size and the design's places grow by the
// ratio of the font heights, so the design keeps its proportions.
inline constexpr double DesignPoints = 8.25;

// Reads the desktop's font size and makes the application's font Arial at the
// larger of it and the design size. Before the first window is built.
void FollowDesktopFontSize();

// How much the design's places grow: 1 at the design size.
double DesignScale();

// A font the design names, grown with the desktop's size.
QFont DesignFont(const QString &family, double designPoints);
