// The way back and the title that names the window.
#include "ui/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/video.h"
#include "test_host.h"
#include "ui/session.h"

namespace vesper {
namespace {

FractalSettings window(int16_t type, double l, double r, double t, double b) {
    FractalSettings s;
    s.fractalType = type;
    s.viewLeft = l, s.viewRight = r, s.viewTop = t, s.viewBottom = b;
    return s;
}

TEST(WindowTitle, NamesTheTypeAndTheCentreToAThousandthOfTheWidth) {
    const struct {
        FractalSettings s;
        const char* title;
    } cases[] = {
        {window(1, -2, 2, -2, 2), "Vesperlyn - Mandelbrot set, centre (0, 0), width 4"},
        {window(2, -2.5, 1.5, -1, 2), "Vesperlyn - Julia sets, centre (-0.5, 0.5), width 4"},
        // A deep window: eight places tell its points a thousandth of 0.00005 apart.
        {window(1, -0.743668887, -0.743618887, 0.131807154, 0.131844654),
         "Vesperlyn - Mandelbrot set, centre (-0.74364389, 0.1318259), width 5e-05"},
        {window(9, 100, 300, 0, 150), "Vesperlyn - Attractor Basin, centre (200, 75), width 200"},
        {window(12, -1, 1, -1, 1), "Vesperlyn - type 12, centre (0, 0), width 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(windowTitle(c.s), c.title);
    // A window no one can draw still gives a title, and no overflow.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_NE(windowTitle(window(1, -inf, inf, 0, 0)).find("Mandelbrot set"), std::string::npos);
    EXPECT_NE(windowTitle(window(1, -1e300, 1e300, 0, 0)).find("width 2e+300"), std::string::npos);
}

TEST(WindowHistory, StepsBackThroughEveryWindowAndNotPastTheFirst) {
    Video video;
    test::TestHost host;
    Pc pc{video, host, {}};
    Session session(pc);
    session.settings = window(1, -2, 2, -2, 2);
    recordWindow(session);
    recordWindow(session);  // the same window again is no new step
    EXPECT_EQ(session.history.size(), 1u);
    EXPECT_FALSE(stepBack(session));
    for (int i = 1; i <= 1000; ++i) {  // no small cap
        session.settings = window(static_cast<int16_t>(1 + i % 2), -1.0 / i, 1.0 / i, 0, 1);
        session.settings.param1 = i;
        session.fullView = i % 3 == 0;
        recordWindow(session);
    }
    EXPECT_EQ(host.title, windowTitle(session.settings));
    session.settings.maxIterations = 500;  // not part of a window: stays as set
    for (int i = 999; i >= 1; --i) {
        ASSERT_TRUE(stepBack(session));
        EXPECT_EQ(session.settings.fractalType, 1 + i % 2);
        EXPECT_EQ(session.settings.viewRight, 1.0 / i);
        EXPECT_EQ(session.settings.param1, i);
        EXPECT_EQ(session.fullView, i % 3 == 0);
    }
    ASSERT_TRUE(stepBack(session));
    EXPECT_EQ(session.settings.viewLeft, -2);
    EXPECT_TRUE(session.fullView);
    EXPECT_EQ(session.settings.maxIterations, 500);
    EXPECT_EQ(host.title, "Vesperlyn - Mandelbrot set, centre (0, 0), width 4");
    EXPECT_FALSE(stepBack(session));
}

}  // namespace
}  // namespace vesper
