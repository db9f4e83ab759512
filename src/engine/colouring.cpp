// Outside, inside and Newton colourings, decomposition sectors and colour fitting.
#include "engine/colouring.h"

#include <cassert>
#include <cmath>

#include "engine/formulas.h"

namespace vesper {

namespace {
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

// Floored remainder, in 0 .. d - 1 for d > 0.
int32_t floorMod(int64_t a, int32_t d) {
    int64_t r = a % d;
    if (r < 0) r += d;
    return static_cast<int32_t>(r);
}
}  // namespace

int32_t roundToInt32(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::round(x);  // halves away from zero
    if (r < kInt32Min || r > kInt32Max) return 0;
    return static_cast<int32_t>(r);
}

int16_t decompositionSector(double x, double y, const double* table, int16_t division) {
    assert(division >= 1 && division <= 255);
    if (x == 0) return 15;
    double a = std::atan(std::fabs(x) / std::sqrt(x * x + y * y));
    if (x < 0 && y >= 0) {
        a = a + 1.5707963;
    } else if (x < 0 && y < 0) {
        a = a + 3.14159265;
    } else if (x > 0 && y < 0) {
        a = a + 4.7123889;
    }
    // The count is tested before the table is read: a NaN angle exceeds no boundary, and
    // reading on to table[division + 1] would leave the 256 entries when division is 255.
    int16_t k = 0;
    for (;;) {
        k = static_cast<int16_t>(k + 1);
        if (k > division) return k;
        if (table[k] > a) return k;
    }
}

int16_t attractorClass(double x, double y, double param1) {
    // One step of the map from (x, y) to (a, c).
    double a = x, c = y, sa = 0, sc = 0, w = 0, wp = 0;
    stepOrbit<9>(a, c, sa, sc, w, wp, 0.0, 0.0, param1, 0.0);
    if (c == y) return 4;
    if (std::fabs(a - x) < 0.896483053) return 1;
    return 2;
}

int16_t newtonBasinColour(double u, double v, int32_t n) {
    int32_t r = floorMod(n, 5);
    if (u > 0) return static_cast<int16_t>(r + 1);
    if (u < -0.3 && v > 0) return static_cast<int16_t>(r + 6);
    return static_cast<int16_t>(r + 11);
}

namespace {
// "Multiply": a quotient that does not exist (v = 0) or is not finite counts as 0; a
// rounded quotient beyond 32 bits is held at the nearest end of the range.
int32_t multiplyQuotient(double u, double v) {
    if (v == 0) return 0;
    double q = u / v;
    if (!std::isfinite(q)) return 0;
    double r = std::round(q);
    if (r < kInt32Min) return INT32_MIN;
    if (r > kInt32Max) return INT32_MAX;
    return static_cast<int32_t>(r);
}
}  // namespace

int16_t outsideColour(const OrbitState& o, const ColouringInputs& in) {
    const FractalSettings& s = *in.settings;
    int16_t colour;
    switch (s.outsideMethod) {
        case 1:
            colour = low16(floorMod(o.n, in.numColors));
            break;
        case 2:
            colour = low16(static_cast<int64_t>(o.n) + roundToInt32(o.u + 7));
            break;
        case 3:
            colour = low16(static_cast<int64_t>(o.n) + roundToInt32(o.v + 7));
            break;
        case 4:
            colour = low16(static_cast<int64_t>(o.n) * multiplyQuotient(o.u, o.v));
            break;
        case 5:
            colour = low16(roundToInt32(o.u + o.v));
            break;
        case 6:
            colour = s.outsideFillColor;
            break;
        default:
            colour = in.lastColour;
            break;
    }
    if (s.outsideDecomposition) {
        int16_t sector =
            decompositionSector(o.u, o.v, in.outsideDecompTable, in.outsideDecompDivision);
        colour = static_cast<int16_t>(colour ^ sector);
    }
    if (s.biomorph) {
        double x = s.outsideDecomposition ? o.u : o.ru;
        double y = s.outsideDecomposition ? o.v : o.rv;
        if (x * x < o.b || y * y < o.b) colour = 9;
    }
    return colour;
}

int16_t insideColour(const OrbitState& o, const ColouringInputs& in) {
    const FractalSettings& s = *in.settings;
    switch (s.insideMethod) {
        case 1:
            if (o.u == 0) return 15;
            return decompositionSector(o.u, o.v, in.insideDecompTable, in.insideDecompDivision);
        case 2:
            return low16(floorMod(roundToInt32((o.su + o.sv) * 7), in.numColors));
        case 3:
            return low16(roundToInt32(std::sqrt(o.m) * 75));
        case 4:
            return low16(o.nMin);
        case 5:
            return s.insideFillColor;
        case 6:
            return attractorClass(o.u, o.v, s.param1);
        case 7:
            // the part that crossed the axis, as the epsilon cross tests it
            if (std::fabs(o.u) < kAxisTolerance) return 1;
            if (std::fabs(o.v) < kAxisTolerance) return 3;
            return 8;
        default:
            return in.lastColour;
    }
}

int16_t fitColour(int16_t colour, int numColors, char renderMethodKey) {
    assert(numColors >= 2);
    int32_t c = colour;
    if (c > numColors - 1) c = c % (numColors - 1) + 1;
    // -32768 negated is 32768, whose low 16 bits are -32768 again: the one negative
    // result, read as magnitude 32768 by colourMagnitude.
    if (c < 0) c = -c;
    if ((renderMethodKey == 'B' || renderMethodKey == 'b') && c == 0) c = 1;
    return low16(c);
}

}  // namespace vesper
