// Pixel mapping and the iteration driver: tables, window widening, stop tests, counts.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace vesper {
namespace {

using test::evalAt;
using test::traceAt;

TEST(Mapping, DefaultWindowIn640x480) {
    FractalSettings s;
    Engine e;
    e.prepareRender(s, 639, 479, 16, '1');
    EXPECT_EQ(e.stepX(), 4.0 / 639);
    EXPECT_EQ(e.stepY(), 4.0 / 479);
    EXPECT_EQ(e.xCoord(0), -2);
    EXPECT_EQ(e.yCoord(0), -2);
    EXPECT_NEAR(e.xCoord(639), 2, 1e-12);
    EXPECT_NEAR(e.yCoord(479), 2, 1e-12);
    EXPECT_EQ(e.yCoord(480), e.yCoord(479) + e.stepY());  // the row below the screen
    // Repeated addition, not multiplication.
    double x = -2;
    for (int i = 1; i <= 639; ++i) x = x + 4.0 / 639;
    EXPECT_EQ(e.xCoord(639), x);
}

TEST(Mapping, TablesCoverTheWidestModeAndGrowWithTheSurface) {
    FractalSettings s;
    Engine e;
    e.prepareRender(s, 80, 51, 7, '1');  // the text-mode render
    EXPECT_NEAR(e.xCoord(80), 2, 1e-12);
    EXPECT_NEAR(e.xCoord(719), -2 + 719 * (4.0 / 80), 1e-9);
    EXPECT_NEAR(e.yCoord(480), -2 + 480 * (4.0 / 51), 1e-9);

    e.prepareRender(s, 16383, 16383, 256, '1');  // a poster
    EXPECT_NEAR(e.xCoord(16383), 2, 1e-9);
    EXPECT_NEAR(e.yCoord(16384), 2 + 4.0 / 16383, 1e-9);
    PixelPos corner[2] = {{16383, 16384}, {0, 0}};
    int16_t colours[2];
    e.evaluateBatch(corner, 2, colours);
    EXPECT_GE(colours[1], 0);
}

TEST(Mapping, EmptyWindowIsWidenedAndKept) {
    FractalSettings s;
    s.viewLeft = s.viewRight = 0.5;
    s.viewTop = s.viewBottom = -1;
    Engine e;
    e.prepareRender(s, 639, 479, 16, '1');
    EXPECT_EQ(s.viewRight, 0.5 + 0.001);
    EXPECT_EQ(s.viewBottom, -1 + 0.001);
    EXPECT_EQ(e.settings().viewRight, s.viewRight);
    EXPECT_EQ(e.stepX(), (s.viewRight - 0.5) / 639);

    FractalSettings mirrored;  // reversed windows are left alone
    mirrored.viewLeft = 2;
    mirrored.viewRight = -2;
    e.prepareRender(mirrored, 639, 479, 16, '1');
    EXPECT_EQ(mirrored.viewRight, -2);
    EXPECT_LT(e.stepX(), 0);
}

TEST(Driver, MandelbrotOriginSettlesAfterOneStep) {
    FractalSettings s;
    s.insideFillColor = 7;
    OrbitState o = traceAt(s, 0, 0);
    EXPECT_EQ(o.n, 80);
    PixelResult r = evalAt(s, 0, 0);
    EXPECT_EQ(r.colour, 7);
    EXPECT_EQ(r.count, 80);
}

// Mandelbrot on the real axis: -2 escapes at the second test, -1 cycles 0, -1, 0, ...
// and never settles, so it runs to the limit.
TEST(Driver, CountsAndTheLimit) {
    struct Case {
        double x;
        int16_t maxIterations;
        int32_t count;
        bool inside;
    } cases[] = {
        {-2, 80, 2, false},  // outside, Waves colour 2
        {-2, 3, 2, false},
        {-2, 2, 2, true},          // an escape found at the limit's test counts as inside
        {0.25149, 81, 80, false},  // just outside the cusp: escapes at the 80th test
        {0.25149, 80, 80, true},
        {-1, 80, 81, true},  // never escapes: maxIterations + 1 steps
        {-2, 0, 1, true},    // a limit of 0 or below: inside after one step
        {-2, -5, 1, true},
        {0, -5, -5, true},  // settled: the count becomes the limit
        // A limit of 32767: the count reaches 32768 and the point must stay inside.
        {-1, 32767, 32768, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " limit " << c.maxIterations);
        FractalSettings s;
        s.maxIterations = c.maxIterations;
        s.insideFillColor = 7;
        PixelResult r = evalAt(s, c.x, 0);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.colour, c.inside ? 7 : c.count % 16);
    }
}

TEST(Driver, TypesOutsideTheMenuBecomeInsideAfterOneStep) {
    for (int16_t type : {0, 10, -1, 32767}) {
        FractalSettings s;
        s.fractalType = type;
        s.insideFillColor = 5;
        PixelResult r = evalAt(s, 1.5, -0.75);
        EXPECT_EQ(r.count, 80) << type;
        EXPECT_EQ(r.colour, 5) << type;
    }
}

TEST(Driver, EpsilonCrossStopsAtTheAxesEvenWhenThePointEscapes) {
    // Julia z^2 from 3: the first step gives 9 + 0i, which escapes and lies on the axis.
    FractalSettings s;
    s.fractalType = 2;
    s.insideFillColor = 7;
    PixelResult escaped = evalAt(s, 3, 0);
    EXPECT_EQ(escaped.count, 1);
    EXPECT_EQ(escaped.colour, 1);  // Waves
    s.insideMethod = 7;
    PixelResult crossed = evalAt(s, 3, 0);
    EXPECT_EQ(crossed.count, 80);
    EXPECT_EQ(crossed.colour, 3);  // |u| >= 0.01, |v| < 0.01
}

TEST(Driver, EpsilonCrossSpacesOutSavesAndCatchesCycles) {
    // c = -1.1 + 0.1i is drawn to a 2-cycle away from both axes: comparing each point with
    // the one before never settles, but under method 7 the reference point is saved
    // every 2nd step in time and the cycle is caught.
    FractalSettings s;
    s.maxIterations = 1000;
    s.insideMethod = 5;
    EXPECT_EQ(traceAt(s, -1.1, 0.1).n, 1001);
    s.insideMethod = 7;
    OrbitState o = traceAt(s, -1.1, 0.1);
    EXPECT_EQ(o.n, 1000);
    EXPECT_GT(o.p, 1);
    EXPECT_EQ(evalAt(s, -1.1, 0.1).colour, 8);
}

TEST(Driver, SmallestModulusBookkeeping) {
    // Mandelbrot c = -0.5: 0, -0.5, -0.25, -0.4375, ... the smallest modulus 0.0625
    // comes in the third pass (nMin 4) and the orbit settles inside.
    FractalSettings s;
    s.insideMethod = 4;
    PixelResult r = evalAt(s, -0.5, 0);
    EXPECT_EQ(r.count, 80);
    EXPECT_EQ(r.colour, 4);
    OrbitState o = traceAt(s, -0.5, 0);
    EXPECT_EQ(o.m, 0.0625);
    s.insideMethod = 3;
    EXPECT_EQ(evalAt(s, -0.5, 0).colour, 5);  // 0.25 * 75 = 18.75 -> 19 -> 19 mod 15 + 1
    s.insideMethod = 5;
    EXPECT_EQ(traceAt(s, -0.5, 0).m, 100000);  // no bookkeeping for other methods
}

}  // namespace
}  // namespace vesper
