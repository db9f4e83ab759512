/*
 * Resets a settings record in place for the fractal type it already holds, so fractalType must be
 * set before the call. A separate clamp, sharing no state with this, bounds decomposition
 * divisions.
 */
#include "engine/settings.h"

namespace vesper {

// The iteration limit, outsideFillColor, both division counts and the video mode keep their
// values.
void applyTypeDefaults(FractalSettings& s) {
    s.outsideMethod = 1;
    s.insideMethod = 5;
    s.insideFillColor = 1;
    s.biomorph = false;
    s.outsideDecomposition = false;

    auto window = [&s](double l, double r, double t, double b) {
        s.viewLeft = l;
        s.viewRight = r;
        s.viewTop = t;
        s.viewBottom = b;
    };
    switch (s.fractalType) {
        case 1:
            window(-2, 1.2, -1.2, 1.2);
            break;
        case 2:
            window(-2, 2, -2, 2);
            s.param1 = 0;
            s.param2 = 1;
            break;
        case 3:
            window(-2, 1.2, -1.5, 2);
            break;
        case 4:
            window(-2, 2, -2, 2);
            s.param1 = 0.56667;
            s.param2 = -0.5;
            break;
        case 5:
            window(-2, 4, -2.5, 2.5);
            break;
        case 6:
            window(-2, 2, -2, 2);
            s.param1 = 1.646009;
            s.param2 = 0.967049;
            break;
        case 7:
        case 8:
            window(-3.5, 2, -2.5, 2.5);
            break;
        case 9:
            window(-2, 2, -2, 2);
            s.param1 = 1.0271372473574676;
            // param2 stays as it was, for example 0.967049 straight after type 6.
            break;
        default:
            // Window and parameters stay, though the colouring is already reset.
            break;
    }
}

// The range is checked before narrowing: 65536 gives 255, where casting first would give 0.
int16_t clampDecompDivision(long value) {
    if (value < 1) return 1;
    if (value > 255) return 255;
    return static_cast<int16_t>(value);
}

}  // namespace vesper
