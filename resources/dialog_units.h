// Dialog units to pixels, measured from a font as Windows measures its dialog base units.
#pragma once

namespace lumivo {

// The text whose width gives the average character width: both cases of the alphabet.
inline constexpr const char* kDialogUnitSample =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct DialogBaseUnits {
    int x = 0;  // average character width in pixels (4 horizontal dialog units)
    int y = 0;  // character height in pixels (8 vertical dialog units)
};

// Base units from the pixel width of kDialogUnitSample and the font's height (ascent plus
// descent): the width is the sample's width over 26, halved and rounded. Both are at least 1.
DialogBaseUnits BaseUnitsFromMetrics(int sampleWidth, int fontHeight);

// Pixels of a horizontal or vertical length in dialog units, rounded to nearest as Win32's
// MulDiv rounds (halves away from zero).
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);

}  // namespace lumivo
