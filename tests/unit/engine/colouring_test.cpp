// Outside and inside colourings, decomposition sectors and the fitting to the mode,
// on orbit ends made up to show each rule.
#include "engine/colouring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace vesper {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sector boundaries as angles from 0 up to about 2 pi. Entries past t[division] stay
// uninitialised, and 256 entries allow a division of at most 255.
struct Tables {
    double outside[256];
    double inside[256];
    explicit Tables(int16_t division = 128) {
        for (double* t : {outside, inside}) {
            t[0] = 0;
            // Each boundary is the one before plus a step, so it carries the rounding of a running
            // sum and can differ in the last bits from k * step. With 128 sectors a step is about
            // 0.0491.
            for (int k = 1; k <= division; ++k) t[k] = t[k - 1] + (std::numbers::pi * 2) / division;
        }
    }
};

// The result points into `s` and `t`, so both must outlive it. The divisions come from the
// settings, not from the tables, so `t` must have been built with at least as many sectors as `s`
// asks for.
ColouringInputs inputs(const FractalSettings& s, const Tables& t, int16_t last = 0,
                       int numColors = 16) {
    return ColouringInputs{
        &s, numColors, t.outside, s.outsideDecompDivision, t.inside, s.insideDecompDivision, last};
}

OrbitState orbit(int32_t n, double u, double v) {
    OrbitState o;
    o.n = n;
    o.u = u;
    o.v = v;
    return o;
}

TEST(Colouring, RoundingHalvesAwayFromZeroAndRefusesWhatDoesNotFit) {
    // The result is 0 once the rounded value leaves 32 bits: 2147483647.4 still rounds to the top
    // value, while 2147483647.5 would round to 2147483648. The lowest value is written as
    // -2147483647 - 1 because 2147483648 does not fit an int.
    struct Case {
        double x;
        int32_t r;
    } cases[] = {{2.5, 3},
                 {-2.5, -3},
                 {2.4999, 2},
                 {-0.5, -1},
                 {0.49, 0},
                 {kNaN, 0},
                 {kInf, 0},
                 {-kInf, 0},
                 {2147483647.4, 2147483647},
                 {2147483647.5, 0},
                 {-2147483648.4, -2147483647 - 1},
                 {-2147483648.5, 0},
                 {1e300, 0}};
    for (const Case& c : cases) EXPECT_EQ(roundToInt32(c.x), c.r) << c.x;
}

TEST(Colouring, OutsideMethods) {
    // Real rounds u + 7 and adds n: 1.6 + 7 = 8.6 gives 9, and 10 + 9 = 19. The sum keeps its low
    // 16 bits, so 10 + 40007 = 40017 becomes 40017 - 65536 = -25519. Imaginary does the same with
    // v. Multiply is n times the rounded u / v; a finite quotient too large for 32 bits is held at
    // the end of the range, where Real adds 0 instead, but an infinite or NaN quotient gives 0.
    // Sum rounds u + v and ignores n.
    struct Case {
        const char* what;
        int16_t method;
        int32_t n;
        double u, v;
        int16_t raw;     // before fitting
        int16_t fitted;  // in 16 colours
    } cases[] = {
        {"Waves 17", 1, 17, 0, 0, 1, 1},
        {"Waves 16", 1, 16, 0, 0, 0, 0},
        {"Real 10 + 9", 2, 10, 1.6, 0, 19, 5},
        {"Real half up", 2, 0, -4.5, 0, 3, 3},
        {"Real half down", 2, 0, -9.5, 0, -3, 3},
        {"Real wraps at 16 bits", 2, 10, 40000, 0, -25519, 25519},
        {"Real of NaN adds 0", 2, 5, kNaN, 0, 5, 5},
        {"Real beyond 32 bits adds 0", 2, 5, 3e9, 0, 5, 5},
        {"Imaginary", 3, 4, 100, -9.2, 2, 2},
        {"Imaginary of infinity adds 0", 3, 4, 0, -kInf, 4, 4},
        {"Multiply", 4, 3, 6, 2, 9, 9},
        {"Multiply rounds the quotient", 4, 3, -5, 2, -9, 9},
        {"Multiply by v = 0", 4, 3, 5, 0, 0, 0},
        {"Multiply, 0 / 0", 4, 3, 0, -0.0, 0, 0},
        {"Multiply, quotient overflows to infinity", 4, 3, 1e308, 1e-308, 0, 0},
        {"Multiply, NaN quotient", 4, 3, kNaN, 1, 0, 0},
        {"Multiply, quotient held at the 32-bit top", 4, 1, 1e300, 1, -1, 1},     // 0x7FFFFFFF
        {"Multiply, quotient held at the 32-bit bottom", 4, 2, -1e300, 1, 0, 0},  // 2 * -2^31
        {"Sum", 5, 99, -3.2, 1.1, -2, 2},
        {"Sum of NaN", 5, 99, kNaN, 1.1, 0, 0},
        {"Fill", 6, 7, 3, 3, 2, 2},
    };
    FractalSettings s;
    Tables t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.outsideMethod = c.method;
        int16_t raw = outsideColour(orbit(c.n, c.u, c.v), inputs(s, t));
        EXPECT_EQ(raw, c.raw);
        // Fitting comes after the method, so the table holds both values: 19 is above 15 and
        // becomes 19 mod 15 + 1 = 5, while -9 only loses its sign.
        EXPECT_EQ(fitColour(raw, 16, '1'), c.fitted);
    }
}

TEST(Colouring, MethodsOutsideTheirRangeReuseTheLastColour) {
    FractalSettings s;
    Tables t;
    for (int16_t m : {0, 7, -1, 300}) {
        s.outsideMethod = m;
        // Shifting by one puts the inside method out of its own range of 1 to 7 for 7, -1 and 300,
        // which become 8, 0 and 301. For 0 it becomes 1, a real method, so the check below skips
        // it.
        s.insideMethod = static_cast<int16_t>(m + 1);
        EXPECT_EQ(outsideColour(orbit(5, 1, 1), inputs(s, t, 12)), 12) << m;
        if (s.insideMethod < 1 || s.insideMethod > 7) {
            EXPECT_EQ(insideColour(orbit(80, 1, 1), inputs(s, t, 12)), 12);
        }
    }
}

TEST(Colouring, DecompositionSectors) {
    Tables t;
    // The angle within a quadrant is atan(|x| / r), not the true polar angle, and each further
    // quadrant adds pi / 2. For (1, 1) it is atan(0.707) = 0.615, or 12.5 steps of 0.0491, hence
    // sector 13; (-1, 1) adds 32 sectors and gives 45. For (1, 0) the angle is pi / 4, 16 whole
    // steps, and the point belongs to sector 16. x = 0 answers 15 whatever y is, even NaN.
    struct Case {
        double x, y;
        int16_t sector;
    } cases[] = {
        {1, 1, 13},     {-1, 1, 45},    {-1, -1, 77},     {1, -1, 109}, {2, 1, 15},  {0.5, -3, 100},
        {0, 0, 15},     {0, -7, 15},    {0, kNaN, 15},    {1, 0, 16},   {-1, 0, 48}, {kNaN, 1, 129},
        {1, kNaN, 129}, {kInf, 1, 129}, {1e200, 1e200, 1}};  // the squares overflow: angle 0
    for (const Case& c : cases)
        EXPECT_EQ(decompositionSector(c.x, c.y, t.outside, 128), c.sector) << c.x << "," << c.y;

    // The largest division: a non-finite point answers division + 1 without reading
    // the 257th boundary.
    Tables full(255);
    EXPECT_EQ(decompositionSector(kNaN, kNaN, full.outside, 255), 256);
    // The third quadrant starts at pi: 3.142 + 0.615 = 3.757, divided by a step of 0.02464, is
    // 152.5, so the sector is 153.
    EXPECT_EQ(decompositionSector(-1, -1, full.outside, 255),
              1 + static_cast<int>((3.14159265 + std::atan(1 / std::sqrt(2.0))) /
                                   (std::numbers::pi * 2 / 255)));
    Tables one(1);
    EXPECT_EQ(decompositionSector(-1, 1, one.outside, 1), 1);
}

TEST(Colouring, DecompositionAndBiomorph) {
    FractalSettings s;
    Tables t;
    s.outsideMethod = 6;
    s.outsideFillColor = 2;
    s.outsideDecomposition = true;
    EXPECT_EQ(outsideColour(orbit(5, 1, 1), inputs(s, t)), 15);  // 2 XOR sector 13

    s.outsideDecomposition = false;
    s.biomorph = true;
    OrbitState o = orbit(5, 30, 40);
    o.b = 100;
    // One small component is enough: ru squared is 9, below the bail-out of 100, although rv
    // squared is 2500. The final point (30, 40) has both squares above it.
    o.ru = 3;
    o.rv = 50;
    EXPECT_EQ(outsideColour(o, inputs(s, t)), 9);  // 3 * 3 < 100: the reference point decides
    // Both squares, 144 and 400, now reach the bail-out, so the plain fill colour 2 comes back.
    o.ru = 12;
    o.rv = -20;
    EXPECT_EQ(outsideColour(o, inputs(s, t)), 2);
    o.u = 5;  // the final point counts only with decomposition on
    EXPECT_EQ(outsideColour(o, inputs(s, t)), 2);
    s.outsideDecomposition = true;
    EXPECT_EQ(outsideColour(o, inputs(s, t)), 9);  // replaces the decomposed colour
    // The comparison is strict, so a square equal to the bail-out leaves the decomposed colour in
    // place.
    o.u = 10;
    o.v = -10;  // 100 is not below 100
    EXPECT_EQ(outsideColour(o, inputs(s, t)), 2 ^ decompositionSector(10, -10, t.outside, 128));
}

TEST(Colouring, InsideMethods) {
    FractalSettings s;
    s.insideFillColor = 6;
    // The attractor class depends on param1, so the Attractor rows below hold only for this value.
    s.param1 = 0;
    Tables t;
    // The colours are those before fitting, so they may pass 15 or be negative. Waves rounds (su +
    // sv) * 7 and takes it modulo the 16 colours: 3 * 7 = 21 gives 5. bof60 is 75 times the square
    // root of m: 0.2 * 75 = 15, and 316.23 * 75 gives 23717. bof61 returns nMin cut to 16 bits, so
    // 32769 turns into 32769 - 65536 = -32767. Epsilon looks at u before v, so a pair with both
    // near 0 gives 1, not 3.
    struct Case {
        const char* what;
        int16_t method;
        double u, v, su, sv, m;
        int32_t nMin;
        int16_t colour;
    } cases[] = {
        {"Decomposition at u = 0", 1, 0, 3, 0, 0, 0, 0, 15},
        {"Decomposition", 1, -1, 1, 0, 0, 0, 0, 45},
        {"Decomposition of NaN", 1, kNaN, 0, 0, 0, 0, 0, 129},
        {"Waves 1.5 * 7 = 10.5", 2, 0, 0, 1, 0.5, 0, 0, 11},
        {"Waves wraps to the colours", 2, 0, 0, 3, 0, 0, 0, 5},
        {"Waves of infinity", 2, 0, 0, kInf, 0, 0, 0, 0},
        {"bof60 of 0.04", 3, 0, 0, 0, 0, 0.04, 0, 15},
        {"bof60 of the start value", 3, 0, 0, 0, 0, 100000, 0, 23717},
        {"bof61", 4, 0, 0, 0, 0, 0, 4, 4},
        {"bof61 keeps the low 16 bits", 4, 0, 0, 0, 0, 0, 32769, -32767},
        {"Fill", 5, 0, 0, 0, 0, 0, 0, 6},
        {"Attractor (0, 0)", 6, 0, 0, 0, 0, 0, 0, 4},
        {"Attractor (1, 0)", 6, 1, 0, 0, 0, 0, 0, 4},
        {"Attractor (0.5, 0.2)", 6, 0.5, 0.2, 0, 0, 0, 0, 1},
        {"Attractor (3, 1)", 6, 3, 1, 0, 0, 0, 0, 2},
        {"Epsilon (0.005, 3)", 7, 0.005, 3, 0, 0, 0, 0, 1},
        {"Epsilon (3, -0.005)", 7, 3, -0.005, 0, 0, 0, 0, 3},
        {"Epsilon (0.005, 0.005)", 7, 0.005, 0.005, 0, 0, 0, 0, 1},
        {"Epsilon (0.5, 0.5)", 7, 0.5, 0.5, 0, 0, 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.insideMethod = c.method;
        OrbitState o = orbit(80, c.u, c.v);
        o.su = c.su;
        o.sv = c.sv;
        o.m = c.m;
        o.nMin = c.nMin;
        EXPECT_EQ(insideColour(o, inputs(s, t)), c.colour);
    }
}

TEST(Colouring, AttractorClassReadsParam1WhateverTheType) {
    // The origin gives class 4 at all three values and so cannot show that param1 is read. The
    // next check does: (0.5, 0.2) is class 1 with param1 0, as in the table above, and class 2
    // with param1 1.
    for (double p1 : {0.0, 1.0271372473574676, -7.5}) EXPECT_EQ(attractorClass(0, 0, p1), 4);
    // With param1 1 the pair (0.5, 0.2) steps to a = -0.49, c = 0.2 - 0.5 + 0.2: class 2.
    EXPECT_EQ(attractorClass(0.5, 0.2, 1), 2);
    FractalSettings s;  // Mandelbrot, a settled interior point
    s.insideMethod = 6;
    s.param1 = 0;
    EXPECT_EQ(test::evalAt(s, 0, 0).colour, 4);
}

TEST(Colouring, FittingToTheMode) {
    // A colour above numColors - 1 becomes colour mod (numColors - 1) + 1, which avoids 0: 30 in
    // 16 colours gives 30 mod 15 + 1 = 1, and 300 in 256 gives 300 mod 255 + 1 = 46. A negative
    // colour only changes sign and is not folded, so -20 gives 20 even in 16 colours. Key 'B' then
    // lifts 0 to 1.
    struct Case {
        int16_t colour;
        int numColors;
        char key;
        int16_t fitted;
    } cases[] = {
        {16, 16, '1', 2},
        {30, 16, '1', 1},
        {15, 16, '1', 15},
        {-3, 16, '1', 3},
        {-20, 16, '1', 20},
        {0, 16, '1', 0},
        {0, 16, 'T', 0},
        {0, 16, 'G', 0},
        {0, 16, 'B', 1},
        {0, 2, 'B', 1},
        {1, 2, '1', 1},
        {2, 2, '1', 1},
        {255, 2, '1', 1},
        {32767, 2, '1', 1},
        {7, 7, '1', 2},
        {6, 7, '1', 6},
        {300, 256, '1', 46},
        {-32767, 16, '1', 32767},
        // -32768 has no positive 16-bit form: it stays, standing for magnitude 32768.
        {-32768, 16, '1', -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitColour(c.colour, c.numColors, c.key), c.fitted)
            << c.colour << " in " << c.numColors << " " << c.key;
    }
    // The magnitude needs a type wider than 16 bits, since 32768 does not fit int16_t.
    EXPECT_EQ(colourMagnitude(-32768), 32768);
    EXPECT_EQ(colourMagnitude(-5), 5);
    EXPECT_EQ(colourMagnitude(7), 7);
}

TEST(Colouring, TextModeColoursStayInRange) {
    FractalSettings s;
    s.fractalType = 1;
    // The defaults go in before the overrides below, so that they cannot replace them.
    applyTypeDefaults(s);
    s.outsideMethod = 6;
    // With 7 colours the fill must be folded: 40 mod 6 + 1 = 5.
    s.outsideFillColor = 40;
    s.insideMethod = 3;  // bof60 gives colours up to the hundreds
    Engine e;
    e.prepareRender(s, 80, 51, 7, '1');
    for (int16_t row = 0; row <= 51; ++row)
        for (int16_t col = 0; col <= 80; ++col) {
            int16_t c = e.evaluatePixel(col, row);
            EXPECT_TRUE(c >= 0 && c <= 6) << col << "," << row << " gave " << c;
        }
}

}  // namespace
}  // namespace vesper

namespace vesper {
namespace {

// Settings from a file can hold any double. Orbits that turn NaN or infinite must still
// give colours of the mode: their reals round to 0 instead of reaching a conversion.
TEST(Colouring, NonFiniteOrbitsStillGiveColoursOfTheMode) {
    struct Odd {
        const char* what;
        double p1, left, right;
    } odds[] = {
        {"NaN parameter", kNaN, -2, 2},
        {"infinite parameter", kInf, -2, 2},
        {"huge window", 0, -1e300, 1e300},
        {"NaN window", 0, kNaN, 2},
    };
    for (const Odd& odd : odds) {
        for (int16_t type = 1; type <= 9; ++type) {
            // The map types and the Newton types read no parameters: their orbits stay
            // finite, and Real, Imaginary, Multiply and Sum may then go negative.
            const bool readsParams = type == 2 || type == 4 || type == 6 || type == 9;
            // NaN compares unequal to 0, so both parameter cases are skipped for types that read
            // no parameters. Their negative colours would only lose the sign, and 20 from -20
            // would break the bound of 15 checked below. The window cases have p1 = 0 and run for
            // all nine types.
            if (odd.p1 != 0 && !readsParams) continue;
            for (int16_t method = 1; method <= 7; ++method) {
                FractalSettings s;
                s.fractalType = type;
                s.param1 = s.param2 = odd.p1;
                s.viewLeft = s.viewTop = odd.left;
                s.viewRight = s.viewBottom = odd.right;
                // Outside methods end at 6 and inside methods at 7, so the last round repeats
                // outside method 6 and does not fall back on the last colour.
                s.outsideMethod = std::min<int16_t>(method, 6);
                s.insideMethod = method;
                // 255 is the largest division, so a NaN point gives sector 256, the highest number
                // the fitting has to bring back into 16 colours here.
                s.insideDecompDivision = 255;
                s.outsideDecomposition = method == 6;
                s.outsideDecompDivision = 255;
                Engine e;
                e.prepareRender(s, 15, 11, 16, '1');
                // The rows run one past the largest row, 11, as the grid of the batch tests does.
                for (int16_t y = 0; y <= 12; ++y)
                    for (int16_t x = 0; x <= 15; ++x) {
                        int16_t c = e.evaluatePixel(x, y);
                        ASSERT_TRUE(c >= 0 && c <= 15)
                            << odd.what << ", type " << type << ", method " << method << " at " << x
                            << "," << y << " gave " << c;
                    }
            }
        }
    }
    // A Julia orbit of NaN never escapes; its inside sector is division + 1 = 256,
    // fitted to 256 mod 15 + 1.
    FractalSettings s;
    s.fractalType = 2;
    s.param1 = kNaN;
    s.insideMethod = 1;
    s.insideDecompDivision = 255;
    PixelResult r = test::evalAt(s, 0.1, 0.1);
    EXPECT_EQ(r.count, 81);
    EXPECT_EQ(r.colour, 2);
}

TEST(Colouring, DivisionsOutsideTheirRangeAreHeldAtItsEnds) {
    FractalSettings s;
    s.fractalType = 2;
    s.param1 = kNaN;  // a sector of division + 1 shows the division used
    s.insideMethod = 1;
    // 0 and -40 are held at 1, so the sector is 2 and stays 2. 1000 is held at 255, and sector 256
    // is fitted to 256 mod 15 + 1 = 2. 20 is in range and is used as it is: 21 mod 15 + 1 = 7.
    for (auto [division, colour] :
         {std::pair<int16_t, int16_t>{0, 2}, {-40, 2}, {1000, 2}, {255, 2}, {20, 7}}) {
        s.insideDecompDivision = division;
        EXPECT_EQ(test::evalAt(s, 0.1, 0.1).colour, colour)
            << division;  // 2, 2, 256, 256, 21 fitted
    }
}

}  // namespace
}  // namespace vesper
