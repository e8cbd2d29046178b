#pragma once

#include <QRect>

// Places and sizes are recorded in twips; widgets are placed in
// device-independent pixels, 15 twips to the pixel.
inline constexpr int TwipsPerPixel = 15;

// Rounded to the nearest pixel; values beyond the int range are clamped.
int TwipsToPixels(double twips);

int PixelsToTwips(int pixels);

// A design measure in twips as pixels at the desktop's font size.
int DesignPixels(int twips);

// A widget rectangle from the design's left, top, width and height in twips,
// at the desktop's font size.
QRect TwipsRect(int left, int top, int width, int height);
