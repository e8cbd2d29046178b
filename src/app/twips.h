#pragma once

#include <QRect>

// Places and sizes are recorded in twips; widgets are placed in
// device-independent pixels, 15 twips to the pixel.
inline constexpr int TwipsPerPixel = 15;

// Rounded to the nearest pixel; values beyond the int range are clamped.
int TwipsToPixels(double twips);

int PixelsToTwips(int pixels);

// A widget rectangle from left, top, width and height in twips.
QRect TwipsRect(int left, int top, int width, int height);
