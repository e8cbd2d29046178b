/*
 * Converts between twips and pixels at 15 twips to the pixel, and scales design measures by
 * DesignScale before they become widget geometry.
 */
#include "app/twips.h"

#include "app/designfont.h"

#include <cmath>
#include <limits>

int TwipsToPixels(double twips)
{
    // Example: 22 twips is 1.47, which rounds to 1, and 23 twips is 1.53, which rounds to 2; NaN
    // gives 0.
    const double pixels = std::round(twips / TwipsPerPixel);
    if (std::isnan(pixels))
        return 0;
    constexpr double Lowest = std::numeric_limits<int>::min();
    constexpr double Highest = std::numeric_limits<int>::max();
    // The comparison is done in double before the cast, because casting an out-of-range double to
    // int is undefined.
    if (pixels <= Lowest)
        return std::numeric_limits<int>::min();
    if (pixels >= Highest)
        return std::numeric_limits<int>::max();
    return static_cast<int>(pixels);
}

int PixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

int DesignPixels(int twips)
{
    // The scale is applied in twips, before the single rounding in TwipsToPixels.
    return TwipsToPixels(twips * DesignScale());
}

QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(DesignPixels(left), DesignPixels(top), DesignPixels(width), DesignPixels(height));
}
