/*
 * Checks the plain settings record: its start values, what applyTypeDefaults resets or leaves when
 * the type changes, and the clamp on decomposition divisions.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

using vesper::FractalSettings;

TEST(Settings, StartValues) {
    FractalSettings s;
    EXPECT_EQ(s.fractalType, 1);
    EXPECT_EQ(s.viewLeft, -2);
    EXPECT_EQ(s.viewRight, 2);
    EXPECT_EQ(s.maxIterations, 80);
    EXPECT_EQ(s.outsideFillColor, 2);
    EXPECT_EQ(s.insideMethod, 5);
    EXPECT_EQ(s.insideFillColor, 0);
    EXPECT_EQ(s.outsideDecompDivision, 128);
}

// One object goes through all four calls, so order matters: the 0 and 1 expected after type 1 are
// left from type 2.
TEST(Settings, TypeDefaults) {
    FractalSettings s;
    s.fractalType = 2;
    s.biomorph = true;
    s.outsideDecomposition = true;
    s.outsideMethod = 4;
    s.maxIterations = 300;
    vesper::applyTypeDefaults(s);
    EXPECT_EQ(s.param1, 0);
    EXPECT_EQ(s.param2, 1);
    EXPECT_FALSE(s.biomorph);
    EXPECT_FALSE(s.outsideDecomposition);
    EXPECT_EQ(s.outsideMethod, 1);
    EXPECT_EQ(s.insideFillColor, 1);
    // The iteration limit survives a change of type, unlike the colouring fields set above.
    EXPECT_EQ(s.maxIterations, 300);

    s.fractalType = 1;  // Mandelbrot keeps the Julia parameters
    vesper::applyTypeDefaults(s);
    EXPECT_EQ(s.param1, 0);
    EXPECT_EQ(s.param2, 1);
    EXPECT_EQ(s.viewRight, 1.2);
    EXPECT_EQ(s.viewTop, -1.2);

    s.fractalType = 9;
    vesper::applyTypeDefaults(s);
    EXPECT_EQ(s.param1, 1.0271372473574676);
    EXPECT_EQ(s.param2, 1);

    s.fractalType = 12;  // unknown type: colouring only
    // Moved off the earlier window so that a rewritten edge would show.
    s.viewLeft = 7;
    vesper::applyTypeDefaults(s);
    EXPECT_EQ(s.viewLeft, 7);
}

// Results stay within 1 to 255; values already inside pass unchanged.
TEST(Settings, DecompDivisionClamp) {
    EXPECT_EQ(vesper::clampDecompDivision(0), 1);
    EXPECT_EQ(vesper::clampDecompDivision(-5), 1);
    EXPECT_EQ(vesper::clampDecompDivision(70000), 255);
    EXPECT_EQ(vesper::clampDecompDivision(128), 128);
}
