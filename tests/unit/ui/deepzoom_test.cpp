// The session's window in high precision: doubles while they resolve the window, bit for bit
// as the settings' own arithmetic; the deep window past that; the way back and the wide
// iteration limit.
#include "ui/deepzoom.h"

#include <gtest/gtest.h>

#include "engine/deepwindow.h"
#include "engine/engine.h"
#include "platform/video.h"
#include "test_host.h"
#include "ui/history.h"
#include "ui/session.h"

namespace vesper {
namespace {

struct Rig {
    Video video{Adapter::Vga};
    test::TestHost host;
    Pc pc{video, host, {}};
    Session session{pc};
    Rig() {
        session.screenWidth = 639;
        session.screenHeight = 479;
    }
};

// The smallest zoom box, somewhere near the middle.
ZoomRect smallBox(int i) { return ZoomRect{317 + i, 236 + i, 323 + i, 240 + i}; }

TEST(DeepZoom, DoublesUntilTheyNoLongerResolveThenTheDeepWindow) {
    Rig rig;
    Session& s = rig.session;
    FractalSettings plain = s.settings;  // the same zooms in the settings' arithmetic alone
    int inDoubles = 0;
    for (int i = 0; i < 10; ++i) {
        const bool wasDeep = Engine::needsDeep(s.deep, s.screenWidth, s.screenHeight);
        const double width = nearestDouble(s.deep.width);
        zoomSessionToRectangle(s, smallBox(i));
        recordWindow(s);
        zoomToRectangle(plain, s.screenWidth, s.screenHeight, smallBox(i));
        const bool deep = Engine::needsDeep(s.deep, s.screenWidth, s.screenHeight);
        if (!deep) {
            ++inDoubles;
            EXPECT_EQ(s.settings.viewLeft, plain.viewLeft) << i;
            EXPECT_EQ(s.settings.viewRight, plain.viewRight) << i;
            EXPECT_EQ(s.settings.viewTop, plain.viewTop) << i;
            EXPECT_EQ(s.settings.viewBottom, plain.viewBottom) << i;
            EXPECT_EQ(s.deep, deepViewOfWindow(plain.viewLeft, plain.viewRight, plain.viewTop,
                                               plain.viewBottom));
        } else {
            // The settings show the deep window's nearest doubles.
            const PlaneEdges e = nearestEdges(s.deep, s.screenWidth, s.screenHeight);
            EXPECT_EQ(s.settings.viewLeft, e.left);
            EXPECT_EQ(s.settings.viewBottom, e.bottom);
            if (wasDeep) {
                EXPECT_NEAR(nearestDouble(s.deep.width) / (width * 6 / 639), 1, 1e-12) << i;
            }
        }
    }
    EXPECT_GE(inDoubles, 3);
    EXPECT_LT(inDoubles, 10);
    // Ten zooms of about 106 times: 2e-20 wide, with columns still apart in the deep window.
    EXPECT_LT(nearestDouble(s.deep.width), 1e-15);
    EXPECT_GT(s.deep.centreRe.size(), 25u);

    // The way back returns the deep window, not just its doubles.
    const DeepView last = s.deep;
    const FractalSettings lastSettings = s.settings;
    zoomSessionAbout(s, 100, 100, 4, false);
    recordWindow(s);
    EXPECT_NE(s.deep, last);
    ASSERT_TRUE(stepBack(s));
    EXPECT_EQ(s.deep, last);
    EXPECT_EQ(s.settings.viewLeft, lastSettings.viewLeft);
    zoomSessionToRectangle(s, smallBox(0));
    EXPECT_LT(nearestDouble(s.deep.width), nearestDouble(last.width));

    // Typed numbers replace the deep window by the doubles typed.
    s.settings.viewLeft = -1;
    s.settings.viewRight = 1;
    recordWindow(s);
    EXPECT_EQ(s.deep.width, "2");
    EXPECT_EQ(s.deep.centreRe, "0");
}

TEST(DeepZoom, TheToggleTakesTheDeepCentreAsTheMapsParameter) {
    Rig rig;
    Session& s = rig.session;
    setDeepWindow(s, DeepView{"-0.7436438870371587047521915061147745",
                              "0.1318259042053119704931320563851390", "1e-30", 0});
    ASSERT_TRUE(toggleSessionMapSet(s));
    EXPECT_EQ(s.settings.fractalType, 2);
    EXPECT_EQ(s.settings.param1, nearestDouble("-0.7436438870371587047521915061147745"));
    EXPECT_EQ(s.settings.param2, nearestDouble("0.1318259042053119704931320563851390"));
    EXPECT_EQ(s.deep.width, "4");
    EXPECT_FALSE(Engine::needsDeep(s.deep, s.screenWidth, s.screenHeight));
}

TEST(DeepZoom, TheLimitDoublesPastSixteenBitsAndATypedOneReplacesIt) {
    Rig rig;
    Session& s = rig.session;
    const struct {
        int16_t start;
        int64_t wide;  // the wide limit already set, 0 for none
        int16_t settings;
        int64_t after;
    } cases[] = {
        {80, 0, 160, 0},
        {20000, 0, 32767, 40000},
        {32767, 0, 32767, 65534},
        {32767, 1500000000, 32767, 2147483647},
    };
    for (const auto& c : cases) {
        s.settings.maxIterations = c.start;
        syncDeepWindow(s);
        s.deep.maxIterations = c.wide;
        ASSERT_TRUE(doubleIterationLimit(s));
        EXPECT_EQ(s.settings.maxIterations, c.settings) << c.start;
        EXPECT_EQ(s.deep.maxIterations, c.after) << c.start;
        EXPECT_EQ(iterationLimit(s), c.after ? c.after : c.settings);
    }
    EXPECT_FALSE(doubleIterationLimit(s));  // at 2^31-1 already
    s.settings.maxIterations = 0;
    syncDeepWindow(s);
    EXPECT_FALSE(doubleIterationLimit(s));
    s.settings.maxIterations = 500;  // typed into the Numbers box
    syncDeepWindow(s);
    EXPECT_EQ(iterationLimit(s), 500);
}

}  // namespace
}  // namespace vesper
