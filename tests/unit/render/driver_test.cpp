// The render driver: the elapsed-time text and box, timing over resumes, what a fresh
// render resets, and methods the driver does not know.
#include "render_rig.h"

namespace vesper::test {
namespace {

TEST(Elapsed, MinutesDotSecondsOfTheRoundedTotal) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0, "0.0"}, {42, "0.42"}, {65, "1.5"}, {75, "1.15"}, {59.5, "1.0"}, {3600, "60.0"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(elapsedText(seconds), text) << seconds;
}

TEST(Elapsed, BoxShowsWhileWaitingAndRestoresThePicture) {
    Rig rig(kMode320x200x16.number, "{Enter}{Enter}");
    rig.settings = viewWithoutSymmetry(3);
    rig.host.ticks = 5000;
    rig.host.ticksPerRead = 1183;  // 65 seconds between the two readings
    std::vector<uint8_t> atRead;
    rig.host.onRead = [&] { atRead = rig.screen(); };
    // The picture itself, as the same render leaves it without a box (method "1").
    Rig plain(kMode320x200x16.number, "{Enter}");
    plain.settings = rig.settings;
    plain.render('1', true);

    rig.render('1', true);
    EXPECT_NEAR(rig.state.elapsedSeconds, 65.0, 1e-3);
    EXPECT_EQ(rig.lastKey, 13);
    EXPECT_EQ(rig.screen(), plain.screen());  // box gone, pixels back exactly
    EXPECT_EQ(rig.menuSaveBuffer.size(),
              rig.video.imageSize(0, 0, 250, 75));  // borrowed, kept its size
    ASSERT_EQ(atRead.size(), rig.screen().size());
    // While the key was awaited: the box (159 - 125 .. 159 + 125, 99 - 32 .. 99 + 33)
    // shows colour 0 with text in colour 1, and the picture outside it is untouched.
    long textPixels = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 320 + x);
            const bool inBox = x >= 34 && x <= 284 && y >= 67 && y <= 132;
            if (inBox) {
                ASSERT_TRUE(atRead[i] == 0 || atRead[i] == 1) << x << "," << y;
                textPixels += atRead[i] == 1;
            } else {
                ASSERT_EQ(atRead[i], plain.screen()[i]) << x << "," << y;
            }
        }
    }
    if (rig.video.hasFont()) {
        EXPECT_GT(textPixels, 0);
    }

    // A resume adds its own time; the box is shown again for the new total.
    rig.host.ticksPerRead = 91;
    rig.render('1', false);
    EXPECT_NEAR(rig.state.elapsedSeconds, 70.0, 1e-3);
    EXPECT_EQ(rig.host.reads, 2);
}

TEST(Elapsed, ExtendedKeyAtTheBoxLeavesItsSecondCode) {
    Rig rig(kMode320x200x16.number, "{Up}");
    rig.settings = viewWithoutSymmetry(3);
    rig.render('G', true);
    EXPECT_EQ(rig.lastKey, 0);
    EXPECT_TRUE(rig.pc.keyPressed());
    EXPECT_EQ(rig.pc.readKey(), 72);
}

TEST(Driver, FreshRenderResetsTheStateAndAnUnknownMethodRendersNothing) {
    Rig rig(kMode320x200x16.number, "{Enter}");
    rig.settings = viewWithoutSymmetry(3);
    rig.state = RenderState{17, 9, true, 123.0f, false};
    rig.render('X', true);
    EXPECT_EQ(rig.state.resumeX, 0);
    EXPECT_EQ(rig.state.resumeY, 0);
    EXPECT_FALSE(rig.state.renderFinished);
    EXPECT_EQ(rig.state.elapsedSeconds, 0.0f);
    EXPECT_TRUE(rig.evaluated.empty());
    EXPECT_EQ(rig.host.reads, 0);
    const auto pixels = rig.screen();
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));
}

// A resume relies on the tables of the picture it continues; on a surface larger than
// they reach (nothing was rendered fresh there) there is nothing to continue.
TEST(Driver, ResumeBeyondTheEnginesTablesRendersNothing) {
    Rig rig(kMode320x200x256.number, 800, 600);
    for (char method : {'1', 'T', 'G', 'B'}) {
        rig.render(method, false);
        EXPECT_TRUE(rig.evaluated.empty());
        EXPECT_EQ(rig.host.reads, 0);
    }
}

// A parameter file can bring any resume position; a resume from it stays on the screen.
TEST(Driver, ResumeFromAnyStoredPosition) {
    const std::vector<std::pair<int16_t, int16_t>> positions = {
        {-5, -7}, {32767, 32767}, {-32768, 100}, {319, 199}};
    for (const auto& [rx, ry] : positions) {
        for (char method : {'1', 'T', 'G', 'B'}) {
            for (bool phaseOne : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << method << " " << rx << "," << ry << " " << phaseOne);
                Rig rig(kMode320x200x16.number, "{Enter}");
                rig.settings = viewWithoutSymmetry(3);
                rig.engine.prepareRender(rig.settings, rig.screenWidth, rig.screenHeight, 16,
                                         method);
                rig.state = RenderState{rx, ry, false, 0.0f, phaseOne};
                rig.render(method, false);
                EXPECT_TRUE(rig.state.renderFinished);
                for (const auto& [x, y] : rig.evaluated)
                    ASSERT_TRUE(x >= 0 && x <= 319 && y >= 0 && y <= 200);
            }
        }
    }
}

// A resume plots only where the screen is still 0 (where the engine gave colour 0,
// guessing may now guess another colour).
TEST(Driver, ResumeNeverOverwritesAColouredPixel) {
    for (char method : {'1', 'T', 'G', 'B'}) {
        SCOPED_TRACE(method);
        Rig rig(kMode320x200x16.number, "{Enter}{Enter}");
        rig.settings = viewWithoutSymmetry(1);
        rig.render(method, true);
        // A patch in a colour the picture does not use there stays through a resume of
        // the finished picture, and nothing else changes.
        rig.video.setColor(15);
        rig.video.rectangle(3, 10, 10, 20, 20);
        const auto expected = rig.screen();
        rig.render(method, false);
        const auto after = rig.screen();
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (expected[i] != 0) {
                ASSERT_EQ(after[i], expected[i]) << "pixel " << i;
            }
        }
        EXPECT_TRUE(rig.state.renderFinished);
    }
}

}  // namespace
}  // namespace vesper::test
