// The Window mode follows the window: a fresh picture takes the size the backend told
// last, with the screen's bounds and the corner buffer to match; a resume keeps the
// picture it continues.
#include <algorithm>

#include "platform/videomodes.h"
#include "render_rig.h"

namespace vesper::test {
namespace {

const int kWindow = kWindowMode.number;

TEST(WindowMode, AFreshPictureTakesTheWindowsNewSizeAndAResumeKeepsTheOld) {
    Rig rig(kWindow, 800, 600, "{Enter}{Enter}{Enter}{Enter}");
    rig.video.setWindowSize(800, 600);
    rig.render('B', true);
    ASSERT_EQ(rig.video.width(), 800);
    const std::vector<uint8_t> first = rig.screen();

    rig.video.setWindowSize(640, 480);
    rig.render('B', false);  // a resume continues the 800 x 600 picture
    EXPECT_EQ(rig.video.width(), 800);
    EXPECT_EQ(rig.screenWidth, 799);
    EXPECT_EQ(rig.screen(), first);

    rig.clearScreen();
    rig.render('B', true);
    ASSERT_EQ(rig.video.width(), 640);
    ASSERT_EQ(rig.video.height(), 480);
    EXPECT_EQ(rig.screenWidth, 639);
    EXPECT_EQ(rig.screenHeight, 479);
    // The same picture as on a surface made at that size from the start, whole.
    Rig plain(19, 640, 480, "{Enter}");
    plain.render('B', true);
    EXPECT_EQ(rig.screen(), plain.screen());
    const std::vector<uint8_t>& shown = rig.video.pixels();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0), 0);

    // A window large enough for larger text gets a corner buffer as large as the menu.
    rig.video.setWindowSize(1280, 960);
    rig.render('B', true);
    EXPECT_EQ(rig.video.uiScale(), 2);
    EXPECT_EQ(rig.screenWidth, 1279);
    EXPECT_EQ(rig.menuSaveBuffer.size(), rig.video.imageSize(0, 0, 500, 150));
}

TEST(WindowMode, OtherModesNeverFollowTheWindow) {
    Rig rig(19, 800, 600, "{Enter}");
    rig.video.setWindowSize(640, 480);
    rig.render('B', true);
    EXPECT_EQ(rig.video.width(), 800);
    EXPECT_EQ(rig.screenWidth, 799);
}

}  // namespace
}  // namespace vesper::test
