// Small helpers for the engine tests: evaluate the orbit of one chosen plane point.
#pragma once
#include "engine/engine.h"
#include "engine/settings.h"

namespace vesper::test {

// A 2x2 surface whose pixel (0, 0) is exactly the plane point (x, y), both through the
// tables and through the multiplications.
inline Engine engineAt(FractalSettings s, double x, double y, int numColors = 16, char key = '1') {
    s.viewLeft = x;
    s.viewRight = x + 1;
    s.viewTop = y;
    s.viewBottom = y + 1;
    Engine e;
    e.prepareRender(s, 1, 1, numColors, key);
    return e;
}

inline PixelResult evalAt(const FractalSettings& s, double x, double y, int numColors = 16,
                          char key = '1') {
    Engine e = engineAt(s, x, y, numColors, key);
    return e.evaluatePixelDetailed(0, 0);
}

inline OrbitState traceAt(const FractalSettings& s, double x, double y) {
    return engineAt(s, x, y).traceOrbit(0, 0);
}

inline FractalSettings typeDefaults(int16_t type) {
    FractalSettings s;
    s.fractalType = type;
    applyTypeDefaults(s);
    return s;
}

}  // namespace vesper::test
