#include "resources/dialog_units.h"

#include <algorithm>
#include <cstdint>

namespace lumivo {
namespace {

// a * b / c rounded half away from zero, computed in 64 bits.
int MulDiv(int a, int b, int c) {
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = c / 2;
    const int64_t rounded = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(rounded);
}

}  // namespace

DialogBaseUnits BaseUnitsFromMetrics(int sampleWidth, int fontHeight) {
    DialogBaseUnits base;
    base.x = std::max(1, (sampleWidth / 26 + 1) / 2);
    base.y = std::max(1, fontHeight);
    return base;
}

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base) {
    return MulDiv(units, base.x, 4);
}

int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base) {
    return MulDiv(units, base.y, 8);
}

}  // namespace lumivo
