// The nine formulas, the Newton basins and the Attractor Basin's square, from orbits
// whose course can be followed by hand.
#include <gtest/gtest.h>

#include "engine/colouring.h"
#include "engine/engine.h"
#include "engine_fixture.h"

namespace vesper {
namespace {

using test::evalAt;
using test::traceAt;
using test::typeDefaults;

TEST(Formulas, OrbitsFollowedByHand) {
    struct Case {
        const char* what;
        int16_t type;
        double p1, p2, x, y;
        int32_t count;
    } cases[] = {
        {"Mandelbrot -2 escapes at the second test", 1, 0, 0, -2, 0, 2},
        {"Julia 0 from 0.5 converges to 0 and settles", 2, 0, 0, 0.5, 0, 80},
        {"Dragon map at 1 creeps towards 0 and hits the limit", 5, 0, 0, 1, 0, 81},
        {"Phoenix map at 0 stays at 0", 3, 0, 0, 0, 0, 80},
        {"Self-sqd dragon with factor 0 collapses to 0", 6, 0, 0, 0.3, 0.2, 80},
        {"Attractor Basin, the origin is fixed", 9, 1.0271372473574676, 0, 0, 0, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FractalSettings s;
        s.fractalType = c.type;
        s.param1 = c.p1;
        s.param2 = c.p2;
        EXPECT_EQ(evalAt(s, c.x, c.y).count, c.count);
    }
}

TEST(Formulas, MandelbrotStepInWrittenOrder) {
    FractalSettings s;
    s.maxIterations = 1;  // two steps: 0 -> c -> c^2 + c
    OrbitState o = traceAt(s, 0.3, -0.7);
    EXPECT_EQ(o.n, 2);
    double u1 = 0.3, v1 = -0.7;
    EXPECT_EQ(o.su, u1 * u1);
    EXPECT_EQ(o.sv, v1 * v1);
    EXPECT_EQ(o.u, u1 * u1 - v1 * v1 + 0.3);
    EXPECT_EQ(o.v, 2 * u1 * v1 + -0.7);
}

TEST(Formulas, PhoenixCurvesExchangeTheAxes) {
    // After one step from pixel (10, 20) of the type's default window the previous real
    // part, v, is the start's real part: the row's coordinate.
    FractalSettings s = typeDefaults(4);
    s.maxIterations = 0;
    Engine e;
    e.prepareRender(s, 639, 479, 16, '1');
    double px = s.viewLeft + 10 * e.stepX();
    double py = s.viewTop + 20 * e.stepY();
    OrbitState o = e.traceOrbit(10, 20);
    EXPECT_EQ(o.n, 1);
    EXPECT_EQ(o.v, py);
    EXPECT_EQ(o.wPrev, px);
    EXPECT_EQ(o.su, py * py);
    EXPECT_EQ(o.sv, px * px);
    EXPECT_EQ(o.u, py * py - px * px + s.param1 + s.param2 * 0);
    EXPECT_EQ(o.w, 2 * py * px);
}

TEST(Formulas, PhoenixMapReadsTheTablesAndNotTheProducts) {
    // The map types take their constant from the repeated-addition tables; the set types
    // compute their start point with multiplications. The two differ in the last bits.
    FractalSettings s = typeDefaults(3);
    s.maxIterations = 0;
    Engine e;
    e.prepareRender(s, 639, 479, 16, '1');
    int col = 333;
    ASSERT_NE(e.xCoord(col), s.viewLeft + col * e.stepX());
    OrbitState o = e.traceOrbit(static_cast<int16_t>(col), 0);
    EXPECT_EQ(o.u, 0 - 0 + e.xCoord(col) + e.yCoord(0) * 0);
}

TEST(Formulas, NewtonBasins) {
    struct Case {
        const char* what;
        int16_t type;
        int16_t maxIterations;
        double x, y;
        int32_t count;
        int16_t colour;
    } cases[] = {
        {"z^3-1 from 1 settles at once: 80 mod 5 + 1", 7, 80, 1, 0, 80, 1},
        {"z^3-1 from 3 still moving at the limit: 3 mod 5 + 1", 7, 2, 3, 0, 3, 4},
        {"z^3-1 from 0 is held by the tiny denominator, class 3", 7, 80, 0, 0, 80, 11},
        {"z^3-1 near the upper root", 7, 80, -0.4, 0.9, 80, 6},
        {"z^3-2z-5 from 2 finds the real root", 8, 80, 2, 0, 80, 1},
        {"z^3-2z-5 from -1+i finds the upper root", 8, 80, -1, 1, 80, 6},
        {"z^3-2z-5 from -1-i finds the lower root", 8, 80, -1, -1, 80, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FractalSettings s;
        s.fractalType = c.type;
        s.maxIterations = c.maxIterations;
        s.outsideMethod = 6;  // ignored by the Newton types
        s.biomorph = true;
        PixelResult r = evalAt(s, c.x, c.y);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.colour, c.colour);
    }
}

TEST(Formulas, NewtonOnTheRealAxisStaysInClassOneOrThree) {
    FractalSettings s;
    s.fractalType = 8;
    for (double x = -4; x <= 4; x += 0.37) {
        int16_t c = evalAt(s, x, 0).colour;
        EXPECT_TRUE((c >= 1 && c <= 5) || (c >= 11 && c <= 15)) << x << " gave " << c;
    }
}

TEST(Formulas, NewtonClassBoundaries) {
    struct Case {
        double u, v;
        int32_t n;
        int16_t colour;
    } cases[] = {
        {0.5, 1, 0, 1},   {1e-300, -5, 4, 5}, {-0.3, 1, 0, 11}, {-0.30000001, 1, 0, 6},
        {-0.5, 0, 2, 13}, {-0.5, -1, 9, 15},  {0, 1, 80, 11},   {-1, 1, -3, 8},  // floored mod
    };
    for (const Case& c : cases) {
        EXPECT_EQ(newtonBasinColour(c.u, c.v, c.n), c.colour) << c.u << "," << c.v << " n " << c.n;
    }
}

TEST(Formulas, AttractorBasinSquareIsStrict) {
    // From (0, 1.5) with param1 -3 the first step lands on u = 2.25 exactly.
    FractalSettings s;
    s.fractalType = 9;
    s.param1 = -3;
    OrbitState o = traceAt(s, 0, 1.5);
    EXPECT_EQ(o.n, 1);  // not the square, but 5.0625 + 2.25 >= 4
    EXPECT_EQ(o.u, 2.25);
    s.biomorph = true;  // bail-out 100: the next step leaves the square
    o = traceAt(s, 0, 1.5);
    EXPECT_EQ(o.n, 2);
    EXPECT_EQ(o.u, 5.0625);
}

}  // namespace
}  // namespace vesper
