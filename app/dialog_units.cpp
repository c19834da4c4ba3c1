/*
 * Converts dialog-unit layouts to pixels: base units come from a font's measured alphabet, and
 * each coordinate is scaled by base.x/4 or base.y/8 with integer rounding.
 */
#include "app/dialog_units.h"

namespace ledgrix {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int scaleRounded(int a, int b, int c) {
    // A long long product cannot overflow; -3 * 6 / 4 is -4.5, which rounds to -5, mirroring 4.5
    // to 5.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : -((-product + half) / c));
}

}  // namespace

DialogBaseUnits dialogBaseUnits(int alphabetWidth, int fontHeight) {
    return {(alphabetWidth / 26 + 1) / 2, fontHeight};
}

int horizontalPixels(int dialogUnits, DialogBaseUnits base) {
    return scaleRounded(dialogUnits, base.x, 4);
}

int verticalPixels(int dialogUnits, DialogBaseUnits base) {
    return scaleRounded(dialogUnits, base.y, 8);
}

PixelRect dialogRect(int x, int y, int width, int height, DialogBaseUnits base) {
    return {horizontalPixels(x, base), verticalPixels(y, base), horizontalPixels(width, base),
            verticalPixels(height, base)};
}

}  // namespace ledgrix
