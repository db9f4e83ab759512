// The Window mode of the display: offered only once a backend has told a window size,
// shown only on a VGA, sized by the size told last, with the 320x200x256 palette; and
// the stroked text drawn larger on a large one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/strokefont.h"
#include "platform/video.h"
#include "platform/videomodes.h"

namespace vesper {
namespace {

const int kWindow = kWindowMode.number;

std::string buildDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/')) + "/..";
}

TEST(WindowMode, OfferedOnlyWithAWindowSizeAndOnlyOnAVga) {
    Video plain(Adapter::Vga);
    EXPECT_FALSE(plain.windowModeOffered());
    EXPECT_EQ(plain.setVideoMode(kWindow), 0);
    EXPECT_FALSE(plain.isGraphics());

    for (Adapter a : {Adapter::Ega, Adapter::Cga, Adapter::Hercules}) {
        Video v(a);
        v.setWindowSize(800, 600);
        EXPECT_EQ(v.setVideoMode(kWindow), 0) << static_cast<int>(a);
        EXPECT_FALSE(v.isGraphics());
    }
    // No X-Paint file, which keeps the mode in a byte, can ask for it.
    EXPECT_GT(kWindow, 255);
}

TEST(WindowMode, TakesTheSizeToldLastWith256ColoursAndThe320x200x256Palette) {
    Video v(Adapter::Vga);
    v.setWindowSize(1024, 700);
    v.setWindowSize(800, 600);
    ASSERT_NE(v.setVideoMode(kWindow), 0);
    EXPECT_EQ(v.width(), 800);
    EXPECT_EQ(v.height(), 600);
    EXPECT_EQ(v.numColors(), 256);
    EXPECT_EQ(v.mode(), kWindow);
    EXPECT_EQ(v.config().pixelsAcross, 800);
    EXPECT_EQ(v.config().numColors, 256);
    EXPECT_EQ(v.palette(), defaultPalette(Adapter::Vga, 19));
    EXPECT_EQ(v.pixels(), std::vector<uint8_t>(800u * 600u, 0));

    // A new size counts only from the next mode set.
    v.setWindowSize(640, 480);
    EXPECT_EQ(v.width(), 800);
    ASSERT_NE(v.setVideoMode(kWindow), 0);
    EXPECT_EQ(v.width(), 640);
    EXPECT_EQ(v.height(), 480);
}

TEST(WindowMode, TextGrowsByWholeStepsOf640x480) {
    struct Case {
        int width, height, scale;
    } cases[] = {
        {320, 200, 1},  {800, 600, 1},   {1279, 960, 1},  {1280, 959, 1},
        {1280, 960, 2}, {1920, 1080, 2}, {2560, 1440, 3}, {3840, 2160, 4},
    };
    for (const Case& c : cases) {
        Video v(Adapter::Vga);
        v.setWindowSize(c.width, c.height);
        ASSERT_NE(v.setVideoMode(kWindow), 0);
        EXPECT_EQ(v.uiScale(), c.scale) << c.width << "x" << c.height;
    }
    // Every other mode, a poster of the same size included, keeps the sizes it has.
    Video v(Adapter::Vga);
    v.setWindowSize(1920, 1080);
    ASSERT_NE(v.setVideoMode(kWindow), 0);
    ASSERT_NE(v.setVideoMode(19), 0);
    EXPECT_EQ(v.uiScale(), 1);
    ASSERT_NE(v.setVideoMode(kWindow), 0);
    ASSERT_NE(v.setVideoMode(kTextModeFont8), 0);
    EXPECT_EQ(v.uiScale(), 1);
    ASSERT_NE(v.setCustomSurface(19, 1920, 1080), 0);
    EXPECT_EQ(v.uiScale(), 1);
}

// The text's bounding box, and how many pixels it covers.
struct Ink {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    long pixels = 0;
};
Ink inkOf(const Video& v) {
    Ink ink;
    for (int y = 0; y < v.height(); ++y)
        for (int x = 0; x < v.width(); ++x)
            if (v.getPixel(x, y) != 0) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.pixels;
            }
    return ink;
}

TEST(WindowMode, StrokedTextAtTwiceTheSizeIsTwiceAsLargeAndAsThick) {
    const std::string font = findDataFile("ROMAN.FON", buildDir());
    const std::string text = "Elapsed time:";
    Ink ink[2];
    int width[2];
    for (int scale = 1; scale <= 2; ++scale) {
        Video v(Adapter::Vga);
        v.setWindowSize(scale == 1 ? 800 : 1280, scale == 1 ? 600 : 960);
        ASSERT_NE(v.setVideoMode(kWindow), 0);
        ASSERT_EQ(v.uiScale(), scale);
        ASSERT_GE(v.registerFont(font), 0) << v.fontError();
        v.setColor(1);
        v.moveTo(100, 100);
        v.outText(text);
        ink[scale - 1] = inkOf(v);
        width[scale - 1] = v.textWidth(text);
        EXPECT_EQ(v.currentX(), 100 + width[scale - 1]);
    }
    EXPECT_EQ(width[1], 2 * width[0]);
    // Each offset from the start doubles; the thick pen adds its one extra pixel.
    EXPECT_EQ(ink[1].left - 100, 2 * (ink[0].left - 100));
    EXPECT_EQ(ink[1].top - 100, 2 * (ink[0].top - 100));
    EXPECT_EQ(ink[1].right - 100, 2 * (ink[0].right - 100) + 1);
    EXPECT_EQ(ink[1].bottom - 100, 2 * (ink[0].bottom - 100) + 1);
    // Strokes two pixels thick cover about four times the pixels, not two.
    EXPECT_GT(ink[1].pixels, 3 * ink[0].pixels);
}

}  // namespace
}  // namespace vesper
