// Dialog units: template positions and sizes are given in units of the
// dialog font, a quarter of its average character width horizontally and an
// eighth of its height vertically, so that a layout keeps its proportions
// with any font and screen resolution.
#pragma once

namespace ledgrix {

struct DialogBaseUnits {
    int x = 0;  // average character width in pixels
    int y = 0;  // character height in pixels
};

// The base units of a font from the pixel width of the 52 letters
// "A".."Z" "a".."z" written in it and its height (ascent + descent): the
// width is averaged and rounded, (alphabetWidth / 26 + 1) / 2.
DialogBaseUnits dialogBaseUnits(int alphabetWidth, int fontHeight);

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Horizontal and vertical dialog units in pixels: x * base.x / 4 and
// y * base.y / 8, each rounded to the nearest pixel (halves away from zero).
int horizontalPixels(int dialogUnits, DialogBaseUnits base);
int verticalPixels(int dialogUnits, DialogBaseUnits base);
PixelRect dialogRect(int x, int y, int width, int height, DialogBaseUnits base);

}  // namespace ledgrix
