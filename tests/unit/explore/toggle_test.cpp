// The map/set toggle of the post-render menu.
#include <gtest/gtest.h>

#include "ui/postrender.h"

namespace vesper {
namespace {

// Calls toggleMapSet directly on hand-built settings, without a display, and checks the fields it
// changes and those it must leave alone. Going from an odd map type to the next even set type
// stores the window's centre as the parameters and opens the full -2 to 2 window; going back
// centres a window of width 4 on those parameters. The helper fills unrelated fields with
// distinctive values, so that a toggle which reset them to defaults would be noticed.
FractalSettings window(int16_t type, double l, double r, double t, double b, double p1 = 0,
                       double p2 = 0) {
    FractalSettings s;
    s.fractalType = type;
    s.viewLeft = l, s.viewRight = r, s.viewTop = t, s.viewBottom = b;
    s.param1 = p1, s.param2 = p2;
    s.maxIterations = 123;
    s.outsideMethod = 4;
    s.insideMethod = 2;
    s.videoModeIndex = 7;
    return s;
}

void expectWindow(const FractalSettings& s, double l, double r, double t, double b) {
    EXPECT_DOUBLE_EQ(s.viewLeft, l);
    EXPECT_DOUBLE_EQ(s.viewRight, r);
    EXPECT_DOUBLE_EQ(s.viewTop, t);
    EXPECT_DOUBLE_EQ(s.viewBottom, b);
}

TEST(MapSetToggle, MandelbrotToJuliaAndBack) {
    FractalSettings s = window(1, -1, 0, 0, 1);
    bool fullView = false;
    ASSERT_TRUE(toggleMapSet(s, fullView));
    EXPECT_EQ(s.fractalType, 2);
    EXPECT_DOUBLE_EQ(s.param1, -0.5);
    EXPECT_DOUBLE_EQ(s.param2, 0.5);
    expectWindow(s, -2, 2, -2, 2);
    EXPECT_TRUE(fullView);

    ASSERT_TRUE(toggleMapSet(s, fullView));
    EXPECT_EQ(s.fractalType, 1);
    expectWindow(s, -2.5, 1.5, -1.5, 2.5);
    EXPECT_DOUBLE_EQ(s.param1, -0.5) << "the parameters are kept";
    EXPECT_DOUBLE_EQ(s.param2, 0.5);
    EXPECT_FALSE(fullView);
    // Nothing else moves, and the type defaults are not applied.
    EXPECT_EQ(s.maxIterations, 123);
    EXPECT_EQ(s.outsideMethod, 4);
    EXPECT_EQ(s.insideMethod, 2);
    EXPECT_EQ(s.videoModeIndex, 7);
}

TEST(MapSetToggle, EveryPairBothWays) {
    for (int16_t map : {1, 3, 5, 7}) {
        // The 9s are placeholders that the centre (0.5, -0.75) must overwrite.
        FractalSettings s = window(map, 0.25, 0.75, -1, -0.5, 9, 9);
        bool fullView = false;
        ASSERT_TRUE(toggleMapSet(s, fullView));
        EXPECT_EQ(s.fractalType, map + 1);
        EXPECT_DOUBLE_EQ(s.param1, 0.5);
        EXPECT_DOUBLE_EQ(s.param2, -0.75);
        expectWindow(s, -2, 2, -2, 2);
        EXPECT_TRUE(fullView);

        // In this direction the parameters decide the window: 0.3 and -1.2 give edges 0.3 ± 2 and
        // -1.2 ± 2. The type is cast because map + 1 is an int.
        FractalSettings set = window(static_cast<int16_t>(map + 1), -2, 2, -2, 2, 0.3, -1.2);
        fullView = true;
        ASSERT_TRUE(toggleMapSet(set, fullView));
        EXPECT_EQ(set.fractalType, map);
        expectWindow(set, 0.3 - 2, 0.3 + 2, -1.2 - 2, -1.2 + 2);
        EXPECT_FALSE(fullView);
    }
}

TEST(MapSetToggle, TypesWithoutAPartnerChangeNothing) {
    // The values lie on both sides of the paired range 1 to 8.
    for (int16_t type : {9, 0, 10, -1}) {
        const FractalSettings before = window(type, -1, 0, 0, 1, 0.1, 0.2);
        FractalSettings s = before;
        bool fullView = false;
        EXPECT_FALSE(toggleMapSet(s, fullView)) << type;
        EXPECT_EQ(s.fractalType, type);
        expectWindow(s, -1, 0, 0, 1);
        // Exact comparison is right here, since an untouched value has gone through no arithmetic.
        EXPECT_EQ(s.param1, 0.1);
        EXPECT_EQ(s.param2, 0.2);
        EXPECT_FALSE(fullView);
    }
}

}  // namespace
}  // namespace vesper
