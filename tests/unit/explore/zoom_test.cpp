// Zoom selection: the start rectangle of every mode, its moves and sizes, the new
// window, and the exclusive-or outline that leaves the picture as it was.
#include "ui/zoom.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "test_host.h"

namespace vesper {
namespace {

using test::extended;
using test::key;
using test::TestHost;

// Feeds scripted keys, wheel turns and pointer events to selectZoom and checks the window it
// writes into the settings. ZoomRig opens a display in the chosen mode, and its optional hook
// measures, at every key wait, the box of pixels that differ from a reference picture. That box is
// the visible outline, clipped by the screen, while the settings carry the unclipped rectangle.
// Install the hook before run; outline 0 is then the start rectangle and outline n the state after
// n inputs. The last two tests call the rectangle and window arithmetic directly.
constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kPageUp = 73, kPageDown = 81;

struct Box {
    // The limits start inverted so that the first differing pixel sets all four. With no
    // difference at all the box stays inverted.
    int x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;
};

struct ZoomRig {
    explicit ZoomRig(int mode, Adapter adapter = Adapter::Vga)
        : video(adapter), pc{video, host, {}} {
        EXPECT_NE(video.setVideoMode(mode), 0);
        // Sizes can be read only once the mode is set. Both are last indices, 639 and 479 in mode
        // 18.
        screenWidth = video.width() - 1;
        screenHeight = video.height() - 1;
        video.setColor(3);
    }
    // The extent of the pixels that differ from `picture`, each time a key is awaited.
    void watchOutline(const std::vector<uint8_t>& picture) {
        // The picture is copied into the hook. Some callers pass the live pixels directly, and
        // comparing the screen with itself would never show an outline.
        host.onBlockingRead = [this, picture] {
            Box b;
            const auto& px = video.pixels();
            for (int y = 0; y < video.height(); ++y)
                for (int x = 0; x < video.width(); ++x)
                    if (px[static_cast<std::size_t>(y * video.width() + x)] !=
                        picture[static_cast<std::size_t>(y * video.width() + x)]) {
                        b.x1 = std::min(b.x1, x), b.y1 = std::min(b.y1, y);
                        b.x2 = std::max(b.x2, x), b.y2 = std::max(b.y2, y);
                    }
            outlines.push_back(b);
        };
    }
    // selectZoom changes settings and lastKey in place, so the tests read the results from the
    // rig.
    void run() { selectZoom(pc, settings, screenWidth, screenHeight, lastKey); }

    Video video;
    TestHost host;
    Pc pc;
    FractalSettings settings;
    int32_t screenWidth = 0, screenHeight = 0;
    uint8_t lastKey = 0;
    std::vector<Box> outlines;
};

TEST(Zoom, EnterAtOnceIn640x480GivesTheCentreRectangleOfTheStartWindow) {
    ZoomRig rig(18);
    rig.host.add(key(13));
    rig.run();
    EXPECT_NEAR(rig.settings.viewLeft, -0.2097, 5e-5);
    EXPECT_NEAR(rig.settings.viewRight, 0.2034, 5e-5);
    EXPECT_NEAR(rig.settings.viewTop, -0.2129, 5e-5);
    EXPECT_NEAR(rig.settings.viewBottom, 0.2046, 5e-5);
    // Exactly the offsets over the scales, in that order of operations.
    EXPECT_EQ(rig.settings.viewLeft, -2 + 286 / (639 / 4.0));
    // The bottom row is the centre 239 plus the half height 25, and the left column in the line
    // above is 319 - 33 = 286.
    EXPECT_EQ(rig.settings.viewBottom, -2 + 264 / (479 / 4.0));
    EXPECT_EQ(rig.lastKey, 13);
    EXPECT_EQ(rig.video.writeMode(), WriteMode::Xor) << "left in exclusive-or";
}

TEST(Zoom, StartRectangleOfEveryMode) {
    struct Case {
        int mode;
        Adapter adapter;
        int cx, cy, halfWidth;
    };
    // The centre is the last index halved and rounded down. The half width is 25 times the ratio
    // of the last indices, rounded: mode 16 gives 25 * 639 / 349 = 45.8, so 46, and Hercules 25 *
    // 719 / 347 = 51.8, so 52.
    const Case cases[] = {
        {18, Adapter::Vga, 319, 239, 33},     {16, Adapter::Vga, 319, 174, 46},
        {14, Adapter::Vga, 319, 99, 80},      {13, Adapter::Vga, 159, 99, 40},
        {19, Adapter::Vga, 159, 99, 40},      {4, Adapter::Cga, 159, 99, 40},
        {8, Adapter::Hercules, 359, 173, 52},
    };
    for (const Case& c : cases) {
        ZoomRig rig(c.mode, c.adapter);
        rig.watchOutline(rig.video.pixels());
        rig.host.add(key(' '));
        rig.run();
        // A single key means a single wait, so the only outline is the untouched start rectangle.
        ASSERT_EQ(rig.outlines.size(), 1u);
        const Box& b = rig.outlines[0];
        EXPECT_EQ(b.x1, c.cx - c.halfWidth) << "mode " << c.mode;
        EXPECT_EQ(b.x2, c.cx + c.halfWidth) << "mode " << c.mode;
        EXPECT_EQ(b.y1, c.cy - 25) << "mode " << c.mode;
        EXPECT_EQ(b.y2, c.cy + 25) << "mode " << c.mode;
        // The new window is what the rectangle covered.
        const double sx = rig.screenWidth / 4.0, sy = rig.screenHeight / 4.0;
        EXPECT_DOUBLE_EQ(rig.settings.viewLeft, -2 + b.x1 / sx) << "mode " << c.mode;
        EXPECT_DOUBLE_EQ(rig.settings.viewBottom, -2 + b.y2 / sy) << "mode " << c.mode;
    }
}

TEST(Zoom, HalfHeightStopsAtTwoAndForty) {
    struct Case {
        uint8_t scan;
        int halfHeight, halfWidth;
    };
    // The half widths follow the same ratio: 2 * 639 / 479 = 2.67 rounds to 3, and 40 * 639 / 479
    // = 53.4 to 53.
    for (const Case c : {Case{kPageUp, 2, 3}, Case{kPageDown, 40, 53}}) {
        ZoomRig rig(18);
        rig.watchOutline(rig.video.pixels());
        // From 25 it takes 23 steps down to 2 and 15 up to 40, so 45 presses go well past either
        // limit.
        rig.host.repeat(extended(c.scan), 45);
        rig.host.add(key(13));
        rig.run();
        const Box& b = rig.outlines.back();
        EXPECT_EQ(b.y2 - b.y1, 2 * c.halfHeight);
        EXPECT_EQ(b.x2 - b.x1, 2 * c.halfWidth) << "half width follows the aspect";
        EXPECT_DOUBLE_EQ(rig.settings.viewBottom - rig.settings.viewTop,
                         (239 + c.halfHeight) / (479 / 4.0) - (239 - c.halfHeight) / (479 / 4.0));
    }
}

TEST(Zoom, TheCentreReachesEveryEdgeAndTheWindowMayGrowPastTheOldOne) {
    struct Case {
        uint8_t scan;
        int cx, cy;
    };
    const Case cases[] = {{kLeft, 0, 239}, {kRight, 639, 239}, {kUp, 319, 0}, {kDown, 319, 479}};
    for (const Case& c : cases) {
        ZoomRig rig(18);
        // The farthest edge is 320 steps from the centre. The remaining presses must change
        // nothing.
        rig.host.repeat(extended(c.scan), 700);
        rig.host.add(key(13));
        rig.run();
        // The last outline is clipped by the screen; the window is not.
        const double sx = 639 / 4.0, sy = 479 / 4.0;
        // With the centre in column 0 the left edge is -2 - 33 / 159.75, about -2.207, which lies
        // outside the old window.
        EXPECT_DOUBLE_EQ(rig.settings.viewLeft, -2 + (c.cx - 33) / sx) << int(c.scan);
        EXPECT_DOUBLE_EQ(rig.settings.viewRight, -2 + (c.cx + 33) / sx) << int(c.scan);
        EXPECT_DOUBLE_EQ(rig.settings.viewTop, -2 + (c.cy - 25) / sy) << int(c.scan);
        EXPECT_DOUBLE_EQ(rig.settings.viewBottom, -2 + (c.cy + 25) / sy) << int(c.scan);
    }
}

TEST(Zoom, EveryKeyWithACharacterEndsItAndOtherScanCodesDoNothing) {
    for (uint8_t end : {uint8_t(13), uint8_t(27), uint8_t(' '), uint8_t('7'), uint8_t('q')}) {
        ZoomRig rig(18);
        rig.host.add(extended(59));  // F1
        rig.host.add(extended(kRight));
        rig.host.add(key(end));
        rig.host.add(key('x'));
        rig.run();
        EXPECT_EQ(rig.lastKey, end);
        EXPECT_EQ(rig.host.itemsLeft(), 1u);
        // F1 moved nothing and the right arrow moved the centre from 319 to 320.
        EXPECT_DOUBLE_EQ(rig.settings.viewLeft, -2 + (320 - 33) / (639 / 4.0));
    }
}

TEST(Zoom, TheOutlineIsDrawnAroundEachKeyAndLeavesThePictureAsItWas) {
    ZoomRig rig(18);
    // The pattern mixes all sixteen colours, so an outline that was not undone exactly would show
    // up in the final comparison.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) rig.video.putPixel(x, y, (x * 7 + y * 3 + x * y) % 16);
    rig.video.setColor(3);
    const std::vector<uint8_t> picture = rig.video.pixels();
    rig.watchOutline(picture);
    for (uint8_t scan : {kLeft, kLeft, kUp, kPageUp, kPageDown, kPageDown, kDown, kRight})
        rig.host.add(extended(scan));
    rig.host.repeat(extended(kLeft), 300);  // off the left edge, clipped
    rig.host.add(key(13));
    rig.run();
    // The last outline must be gone as well once selectZoom returns.
    EXPECT_EQ(rig.video.pixels(), picture);
    // Eight single keys, 300 lefts and the Enter each wait once.
    ASSERT_EQ(rig.outlines.size(), 309u);
    EXPECT_EQ(rig.outlines[0].x1, 286);
    EXPECT_EQ(rig.outlines[2].x1, 284) << "moved left twice";
    EXPECT_EQ(rig.outlines[3].y1, 238 - 25) << "moved up";
    EXPECT_EQ(rig.outlines[4].y1, 238 - 24) << "smaller";
    // Two lefts put the centre at 317, and half height 24 gives 24 * 639 / 479 = 32.02, so half
    // width 32.
    EXPECT_EQ(rig.outlines[4].x1, 317 - 32);
}

TEST(Zoom, MirroredWindowsZoomIntoWhatTheRectangleShows) {
    // For every orientation the new window's edges are the plane points of the
    // rectangle's edge columns and rows as the old window drew them.
    const double windows[][4] = {
        {-2, 2, -2, 2}, {2, -2, -2, 2}, {-2, 2, 1.5, -0.5}, {1, -3, 2, -2}};
    // A left edge greater than the right, or a top greater than the bottom, mirrors the picture.
    // The last window does both.
    for (const auto& w : windows) {
        ZoomRig rig(18);
        rig.settings.viewLeft = w[0], rig.settings.viewRight = w[1];
        rig.settings.viewTop = w[2], rig.settings.viewBottom = w[3];
        rig.host.add(extended(kRight));
        rig.host.add(extended(kUp));
        rig.host.add(key(13));
        rig.run();
        // The signed width carries the direction: column 0 gives w[0] and column 639 gives w[1],
        // whichever is larger.
        const auto planeX = [&](int col) { return w[0] + col * (w[1] - w[0]) / 639; };
        const auto planeY = [&](int row) { return w[2] + row * (w[3] - w[2]) / 479; };
        // A small tolerance is needed because planeX multiplies before dividing, which may round
        // differently from the zoom's own arithmetic.
        EXPECT_NEAR(rig.settings.viewLeft, planeX(320 - 33), 1e-12);
        EXPECT_NEAR(rig.settings.viewRight, planeX(320 + 33), 1e-12);
        EXPECT_NEAR(rig.settings.viewTop, planeY(238 - 25), 1e-12);
        EXPECT_NEAR(rig.settings.viewBottom, planeY(238 + 25), 1e-12);
    }
}

// Shift or Ctrl with an arrow moves the rectangle 10 pixels, stopping at the edges as one
// pixel does; with a page key it sizes it by 5. The plain keys keep their one-pixel steps.
TEST(Zoom, ShiftedKeysTakeBigSteps) {
    struct Case {
        const char* keys;
        int cx, cy, halfHeight;
    };
    // The first row moves 10 + 10 + 1 = 21 to the left; the third shrinks 25 by 5 and by 1 to 19.
    // In the last row the fifth step from 5 would reach 0 but stops at 2.
    const Case cases[] = {
        {"{Shift+Left}{Shift+Left}{Left}", 319 - 21, 239, 25},
        {"{Ctrl+Right}{Ctrl+Up}{Shift+Down}{Shift+Down}", 329, 249, 25},
        {"{Shift+PgUp}{PgUp}", 319, 239, 19},
        {"{Ctrl+PgDn}{Ctrl+PgDn}{Ctrl+PgDn}", 319, 239, 40},  // stops at 40
        {"{Shift+PgUp}{Shift+PgUp}{Shift+PgUp}{Shift+PgUp}{Shift+PgUp}", 319, 239, 2},
    };
    for (const Case& c : cases) {
        ZoomRig rig(18);
        rig.host.type(c.keys);
        rig.host.type("{Enter}");
        rig.run();
        // The same rounding as for the start rectangle: half height 19 gives 25.35, so 25.
        const int halfWidth = static_cast<int>(std::lround(c.halfHeight * (639.0 / 479.0)));
        const double sx = 639 / 4.0, sy = 479 / 4.0;
        EXPECT_DOUBLE_EQ(rig.settings.viewLeft, -2 + (c.cx - halfWidth) / sx) << c.keys;
        EXPECT_DOUBLE_EQ(rig.settings.viewTop, -2 + (c.cy - c.halfHeight) / sy) << c.keys;
        EXPECT_DOUBLE_EQ(rig.settings.viewBottom, -2 + (c.cy + c.halfHeight) / sy) << c.keys;
    }
    ZoomRig edge(18);
    // Forty steps of 10 make 400, more than the 320 columns and 239 rows to the edges, and neither
    // distance ends on a whole step upwards, since 239 is not a multiple of 10.
    for (int i = 0; i < 40; ++i) edge.host.type("{Shift+Right}{Shift+Up}");
    edge.host.type("{Enter}");
    edge.run();
    EXPECT_DOUBLE_EQ(edge.settings.viewLeft, -2 + (639 - 33) / (639 / 4.0)) << "stops at 639";
    EXPECT_DOUBLE_EQ(edge.settings.viewTop, -2 + (0 - 25) / (479 / 4.0)) << "stops at 0";
}

TEST(Zoom, TheRectangleFollowsThePointerAndTheWheelSizesIt) {
    ZoomRig rig(18);
    rig.watchOutline(rig.video.pixels());
    // Away from the user: smaller, two pixels of half height a notch; the press zooms.
    rig.host.type("{move 100 50}{wheel 3 100 50}{wheel -20 900 700}{click 200 150}x");
    rig.run();
    // One wait each before the move, the two wheel turns and the click.
    ASSERT_EQ(rig.outlines.size(), 4u);
    EXPECT_EQ(rig.outlines[1].x1, 100 - 33);
    EXPECT_EQ(rig.outlines[1].y1, 50 - 25);
    // Three notches take 3 * 2 = 6 off the half height of 25.
    EXPECT_EQ(rig.outlines[2].y2 - rig.outlines[2].y1, 2 * 19);
    EXPECT_EQ(rig.outlines[3].y1, 479 - 40) << "kept on the screen, half height at most 40";
    EXPECT_EQ(rig.lastKey, 13) << "the press ends it as Enter";
    EXPECT_EQ(rig.host.itemsLeft(), 1u) << "the release and x are left for the menu";
    const double sx = 639 / 4.0, sy = 479 / 4.0;
    // The click moves the centre to (200, 150) before ending the selection, and the half sizes 53
    // and 40 reached by the wheel still apply.
    EXPECT_DOUBLE_EQ(rig.settings.viewLeft, -2 + (200 - 53) / sx);
    EXPECT_DOUBLE_EQ(rig.settings.viewBottom, -2 + (150 + 40) / sy);
}

// A drag's rectangle keeps the screen's shape: anchored at the press, growing towards the
// pointer, as high as the drag or as its width asks, whichever is more.
TEST(Zoom, DragRectangleKeepsTheScreenShape) {
    struct Case {
        int x0, y0, x, y;
        ZoomRect r;
    };
    // The first drag is 160 wide, which asks for a height of 160 * 479 / 639 = 119.9, so 120
    // instead of the dragged 80. The second is 100 high and asks for a width of 133. In the third
    // the press stays as the lower right corner, and the result is still ordered from upper left
    // to lower right.
    const Case cases[] = {
        {100, 100, 260, 180, {100, 100, 260, 220}},  // wide drag: height follows the width
        {100, 100, 120, 200, {100, 100, 233, 200}},  // tall drag: width follows the height
        {300, 300, 140, 220, {140, 180, 300, 300}},  // up and to the left
        {50, 60, 50, 60, {50, 60, 50, 60}},          // no drag at all
    };
    for (const Case& c : cases) {
        const ZoomRect r = dragRectangle(c.x0, c.y0, c.x, c.y, 639, 479);
        // Comparing vectors prints all four coordinates together when a case fails.
        EXPECT_EQ(std::vector<int>({r.x1, r.y1, r.x2, r.y2}),
                  std::vector<int>({c.r.x1, c.r.y1, c.r.x2, c.r.y2}))
            << c.x0 << "," << c.y0 << " to " << c.x << "," << c.y;
    }
}

TEST(Zoom, ZoomAboutAPointCentresOrKeepsIt) {
    FractalSettings s;
    s.viewLeft = -2, s.viewRight = 2, s.viewTop = -1.5, s.viewBottom = 1.5;
    const auto planeX = [](const FractalSettings& w, int col) {
        return w.viewLeft + col / (639 / (w.viewRight - w.viewLeft));
    };
    FractalSettings centred = s;
    // A factor of 2 halves the window from 4 by 3 to 2 by 1.5, and true moves the plane point of
    // pixel (160, 100) to its centre.
    zoomAbout(centred, 639, 479, 160, 100, 2, true);
    EXPECT_DOUBLE_EQ(centred.viewRight - centred.viewLeft, 2);
    EXPECT_DOUBLE_EQ((centred.viewLeft + centred.viewRight) / 2, planeX(s, 160));
    EXPECT_DOUBLE_EQ(centred.viewBottom - centred.viewTop, 1.5);

    FractalSettings kept = s;
    zoomAbout(kept, 639, 479, 160, 100, 8, false);
    EXPECT_DOUBLE_EQ(kept.viewRight - kept.viewLeft, 0.5);
    EXPECT_NEAR(planeX(kept, 160), planeX(s, 160), 1e-15) << "the point stays under the pixel";
    // The reciprocal factor about the same pixel must undo the previous zoom, apart from rounding.
    zoomAbout(kept, 639, 479, 160, 100, 1.0 / 8, false);
    EXPECT_NEAR(kept.viewLeft, s.viewLeft, 1e-15);
    EXPECT_NEAR(kept.viewBottom, s.viewBottom, 1e-15);
}

}  // namespace
}  // namespace vesper
