// The post-render menu on the in-memory display: what each action leaves on the screen
// and in the settings, and when the menu is left.
#include "ui/postrender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "files/xpaint.h"
#include "platform/strokefont.h"
#include "test_host.h"

namespace vesper {
namespace {

using test::extended;
using test::key;
using test::TestHost;

// Each test scripts the whole keyboard in advance, runs postRenderMenu once on an in-memory
// screen, and then judges it by stored screen copies, settings and leftover keys. The rig draws a
// known picture and saves its corner, and its hook copies the pixels whenever a key read has to
// wait. A screen's index is therefore the number of that read, and adding or removing a scripted
// key shifts the later indices. Keys given a second number arrive while the program works, which
// is how cycling and renders get interrupted.
constexpr int kMode320x200x16 = 13;

std::string exeDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink returns -1 on failure and writes no terminating zero, so the string is built from
    // the returned length. On failure the result is an empty string.
    if (n <= 0) return {};
    const std::string exe(buf, static_cast<std::size_t>(n));
    // The part after the last slash is dropped and "/.." is added, so a binary at /b/unit/tests
    // gives /b/unit/.. for the font search.
    return exe.substr(0, exe.find_last_of('/')) + "/..";
}

// A picture in 320x200x16 with its corner saved, as the main loop hands it over.
struct MenuRig {
    MenuRig() {
        // The mode must come first, because the drawing and the saved corner below both depend on
        // the 320 by 200 screen.
        EXPECT_NE(video.setVideoMode(kMode320x200x16), 0);
        EXPECT_GE(video.registerFont(findDataFile("ROMAN.FON", exeDir())), 0) << video.fontError();
        // The formula yields colours 1 to 15 and never 0, so a 0 found later was put there by the
        // code under test. Pixel (319, 199) gets 1 + (45 + 39) % 15 = 10.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) video.putPixel(x, y, 1 + (x / 7 + y / 5) % 15);
        picture = video.pixels();
        // These are the last column and row, not the counts 320 and 200.
        session.screenWidth = 319;
        session.screenHeight = 199;
        // Both corners of the rectangle count, so the saved area is 251 by 76 pixels. It is taken
        // before anything is drawn over the picture.
        session.menuSaveBuffer.assign(video.imageSize(0, 0, 250, 75), 0);
        video.getImage(0, 0, 250, 75, session.menuSaveBuffer);
        // The hook captures this, so a rig must stay where it was built. It stores a full copy,
        // since the screen goes on changing afterwards.
        host.onBlockingRead = [this] { screens.push_back(video.pixels()); };
    }
    void run() { postRenderMenu(session); }

    int at(const std::vector<uint8_t>& px, int x, int y) const {
        return px[static_cast<std::size_t>(y * 320 + x)];
    }
    // Pixels of the rectangle that differ from the picture in screen n.
    int changed(std::size_t n, int x1, int y1, int x2, int y2) const {
        int count = 0;
        // Both ends are included, and each comparison adds 0 or 1. Asking for a screen that was
        // not recorded throws through at() instead of reading past the vector.
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) count += at(screens.at(n), x, y) != at(picture, x, y);
        return count;
    }
    int changedOutsideCorner(std::size_t n) const {
        // The two rectangles do not overlap: columns 251 to 319 over the full height, then columns
        // 0 to 250 below row 75. Together they are the screen minus the menu corner.
        return changed(n, 251, 0, 319, 199) + changed(n, 0, 76, 250, 199);
    }
    // Pixels of colour c in the rectangle of screen n.
    int inColour(std::size_t n, int c, int x1, int y1, int x2, int y2) const {
        int count = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) count += at(screens.at(n), x, y) == c;
        return count;
    }
    // True when screen n shows the menu: the corner holds only colours 0 and 3, and some 3.
    bool showsMenu(std::size_t n) const {
        const int zeros = inColour(n, 0, 0, 0, 250, 75), threes = inColour(n, 3, 0, 0, 250, 75);
        // A sum of 251 * 76 = 19076 leaves no room for a third colour. The lower limit on 3
        // rejects a corner that is merely black.
        return zeros + threes == 251 * 76 && threes > 500;
    }

    // Members are built in this order, and pc takes video and host while session takes pc, so the
    // order must stay.
    Video video{Adapter::Vga};
    TestHost host;
    Pc pc{video, host, {}};
    Session session{pc};
    // The reference for the comparisons, copied before the menu runs.
    std::vector<uint8_t> picture;
    std::vector<std::vector<uint8_t>> screens;  // the screen at every blocking key read
};

TEST(PostRenderMenu, ViewShowsTheWholePictureAndSevenThereLeaves) {
    MenuRig rig;
    rig.host.type("37");
    rig.host.type("x");
    rig.run();
    // The first read is the menu taking the 3, the second is the view taking the 7. The x stays
    // unread because that 7 also leaves the menu.
    ASSERT_EQ(rig.screens.size(), 2u);
    EXPECT_TRUE(rig.showsMenu(0));
    EXPECT_EQ(rig.changedOutsideCorner(0), 0);
    EXPECT_EQ(rig.screens[1], rig.picture) << "the view shows the picture whole";
    EXPECT_EQ(rig.host.itemsLeft(), 1u) << "the 7 that ended the view left the menu";
    EXPECT_FALSE(rig.video.isGraphics());
    // Leaving the menu must also give up the saved corner.
    EXPECT_TRUE(rig.session.menuSaveBuffer.empty());
}

TEST(PostRenderMenu, AnExtendedKeyOnlyRedrawsAndItsScanCodeIsSwallowed) {
    MenuRig rig;
    const FractalSettings before = rig.session.settings;
    rig.host.add(extended(72));   // Up
    rig.host.add(extended('7'));  // a scan code that reads as "7" must not leave
    rig.host.add(key('7'));
    rig.run();
    EXPECT_TRUE(rig.host.exhausted());
    // An extended key is two codes, 0 and the scan code, yet there is one screen per stroke: the
    // second code is already waiting when it is read, so the hook does not run for it.
    ASSERT_EQ(rig.screens.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_TRUE(rig.showsMenu(n)) << n;
        EXPECT_EQ(rig.changedOutsideCorner(n), 0) << n;
    }
    EXPECT_EQ(rig.session.settings.viewLeft, before.viewLeft);
    EXPECT_EQ(rig.session.settings.fractalType, before.fractalType);
}

TEST(PostRenderMenu, CyclingShowsTheWholePictureAndItsStopKeyCanLeave) {
    for (const char stop : {'x', '7'}) {
        MenuRig rig;
        int steps = 0;
        rig.host.onDelay = [&] {
            ++steps;
            // Screens are also recorded at each delay here, so in this test an index is no longer
            // a read number.
            rig.screens.push_back(rig.video.pixels());
            EXPECT_EQ(rig.screens.back(), rig.picture) << "no menu in the corner while cycling";
        };
        rig.host.type("4");
        rig.host.add(key(static_cast<uint8_t>(stop), 3));
        rig.host.type("7");
        rig.run();
        // The stop key was given a wait of 3, and the cycle is expected to delay once more than
        // that before it ends.
        EXPECT_EQ(steps, 4);
        // A 7 stops the cycling and leaves the menu, so the second 7 remains unread. An x only
        // returns to the menu, which then reads that 7.
        EXPECT_EQ(rig.host.itemsLeft(), stop == '7' ? 1u : 0u) << stop;
        EXPECT_EQ(rig.session.lastKey, '7');
    }
}

TEST(PostRenderMenu, ToggleOfATypeWithoutPartnerShowsTheMenuAgain) {
    MenuRig rig;
    // Type 9 has no partner to toggle to, so the 6 must fall through to a fresh menu read, where
    // the 7 leaves.
    rig.session.settings.fractalType = 9;
    const FractalSettings before = rig.session.settings;
    rig.host.type("67");
    rig.run();
    ASSERT_EQ(rig.screens.size(), 2u);
    EXPECT_TRUE(rig.showsMenu(1));
    EXPECT_EQ(rig.changedOutsideCorner(1), 0) << "nothing cleared, nothing rendered";
    EXPECT_EQ(rig.session.settings.fractalType, 9);
    EXPECT_EQ(rig.session.settings.viewLeft, before.viewLeft);
    EXPECT_EQ(rig.session.settings.param1, before.param1);
}

// Ink of the echo: colour-1 pixels of the prompt strip right of the prompt.
int echoInk(const MenuRig& rig, std::size_t n) {
    // Counting starts at the pixel width of the prompt, so the prompt's own ink, also colour 1, is
    // left out.
    const int x0 = rig.video.textWidth("Enter file name ");
    return rig.inColour(n, 1, x0, 0, 250, 15);
}

TEST(SavePrompt, EchoesWhatIsTypedAndBackspaceTakesItBack) {
    MenuRig rig;
    rig.host.type("2ab");
    rig.host.add(key(8));
    rig.host.add(extended(75));  // ignored
    rig.host.type("W");
    rig.host.add(key(27));  // nothing is written
    rig.host.type("7");
    rig.run();
    // Reads: menu, empty name, "a", "ab", "a", "a" (arrow), "aW", then the menu again.
    ASSERT_EQ(rig.screens.size(), 8u);
    const int x0 = rig.video.textWidth("Enter file name ");
    // The long-name test looks for prompt ink in columns 0 to 60, which this width keeps clear of
    // the echo.
    EXPECT_GT(x0, 60);
    EXPECT_GT(rig.inColour(1, 1, 0, 0, x0 - 1, 15), 100) << "the prompt in colour 1";
    // Colours 0 and 1 together fill all 251 * 16 pixels of the strip, so neither menu nor picture
    // shows through it.
    EXPECT_EQ(rig.inColour(1, 0, 0, 0, 250, 15) + rig.inColour(1, 1, 0, 0, 250, 15), 251 * 16);
    EXPECT_LT(echoInk(rig, 1), echoInk(rig, 2));
    EXPECT_LT(echoInk(rig, 2), echoInk(rig, 3));
    EXPECT_EQ(echoInk(rig, 4), echoInk(rig, 2));
    // Equal ink could still hide a misplaced letter, so the whole screens are compared as well.
    EXPECT_EQ(rig.screens[4], rig.screens[2])
        << "Backspace gives back the screen of one letter fewer";
    EXPECT_EQ(rig.screens[5], rig.screens[4]) << "an arrow key is not typed";
    EXPECT_GT(echoInk(rig, 6), echoInk(rig, 5));
    for (std::size_t n = 1; n < 7; ++n) {
        EXPECT_EQ(rig.changedOutsideCorner(n), 0) << "the prompt stays in its strip, read " << n;
        EXPECT_EQ(rig.inColour(n, 3, 0, 0, 250, 15), 0) << "the strip covers the first menu line";
    }
    EXPECT_TRUE(rig.showsMenu(7));
}

TEST(SavePrompt, TheSavedPictureIsThePictureWithoutTheMenu) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("vesperlyn-save-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string base = (dir / "corner").string();
    MenuRig rig;
    rig.host.type("2");
    rig.host.typeCodes(base);
    rig.host.add(key(13));
    rig.host.type("7");
    rig.run();
    EXPECT_EQ(rig.session.fileName, base);
    EXPECT_TRUE(fs::exists(base + ".FRC"));
    // The file is read into memory and the folder removed before the first ASSERT, because a
    // failing ASSERT returns at once and would leave the folder behind.
    const auto bytes = rig.pc.files.readFile(base + ".XPT");
    fs::remove_all(dir);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(isXPaint(*bytes));
    // The saved file is decoded on a second display, so the comparison with the picture also
    // covers the corner the menu had been drawn over.
    Video shown(Adapter::Vga);
    ASSERT_NE(showXPaint(*bytes, shown), 0);
    EXPECT_EQ(shown.pixels(), rig.picture);
}

TEST(SavePrompt, ALongNameScrollsWithinTheStripAndStopsAt255Characters) {
    // Into a folder that does not exist, so nothing is written; the failure is
    // reported with a key to read.
    std::string typed;
    // Neighbouring letters differ, so a name that scrolls by one character changes the strip
    // visibly.
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('A' + i % 26);
    MenuRig rig;
    rig.host.type("2no-such-dir/");
    rig.host.typeCodes(typed);
    rig.host.add(key(13));
    rig.host.type("x7");
    rig.run();
    // The folder part has 12 characters, which leaves 255 - 12 = 243 of the 300 typed letters in
    // the name.
    EXPECT_EQ(rig.session.fileName, "no-such-dir/" + typed.substr(0, 255 - 12));
    EXPECT_TRUE(rig.host.exhausted());
    // Read k waits for character k, with k - 1 typed; read 313 waits for the Enter.
    ASSERT_EQ(rig.screens.size(), 316u);
    for (std::size_t n = 1; n <= 313; ++n)
        ASSERT_EQ(rig.changedOutsideCorner(n), 0) << "read " << n;
    // Read 256 shows 255 characters and read 313 comes after 57 more keys, so equal screens mean
    // those were dropped. Reads 255 and 256 differ, which proves that the 255th was still
    // accepted.
    EXPECT_EQ(rig.screens[313], rig.screens[256]) << "characters past 255 are not taken";
    EXPECT_NE(rig.screens[256], rig.screens[255]);
    const std::size_t last = 313;
    EXPECT_GT(rig.inColour(last, 1, 200, 0, 250, 15), 20) << "the end of the name is shown";
    EXPECT_GT(rig.inColour(last, 1, 0, 0, 60, 15), 50) << "the prompt stays";
}

TEST(SavePrompt, AnEmptyNameSavesNothingAndSaysSo) {
    MenuRig rig;
    // A name set beforehand shows whether the prompt overwrites it when nothing is entered.
    rig.session.fileName = "before";
    rig.host.type("2");
    rig.host.add(key(13));
    rig.host.type("x7");
    rig.run();
    // The reads are the menu, the empty prompt, the message closed by x, and the menu that takes
    // the 7.
    ASSERT_EQ(rig.screens.size(), 4u);
    EXPECT_GT(rig.inColour(2, 1, 0, 0, 250, 15), 100) << "a message in the strip";
    // Below the strip the picture must already be back, so the menu is taken off before the
    // message appears.
    EXPECT_EQ(rig.changed(2, 0, 16, 250, 75), 0) << "over the picture's own corner";
    EXPECT_EQ(rig.changedOutsideCorner(2), 0);
    EXPECT_TRUE(rig.showsMenu(3));
    EXPECT_EQ(rig.session.fileName, "before");
    EXPECT_TRUE(rig.host.exhausted());
}

TEST(SavePrompt, EscapeGivesUpWithoutSaving) {
    MenuRig rig;
    rig.session.fileName = "before";
    rig.host.type("2ab");
    rig.host.add(key(27));
    rig.host.type("7");
    rig.run();
    // The menu, three prompt reads for a, b and Escape, and the menu again.
    ASSERT_EQ(rig.screens.size(), 5u);
    EXPECT_TRUE(rig.showsMenu(4));
    EXPECT_EQ(rig.session.fileName, "before");
}

}  // namespace
}  // namespace vesper

namespace vesper {
namespace {

using test::key;

// A zoomed Mandelbrot view away from the real axis, so that a render is one region
// without mirroring.
void offAxis(MenuRig& rig, char method) {
    rig.session.renderMethodKey = method;
    // Both edges are negative, and the start rectangle covers rows 74 to 124 of 199, so the zoomed
    // window runs from about -1.128 to -0.877 and stays off the axis too.
    rig.session.settings.viewTop = -1.5;
    rig.session.settings.viewBottom = -0.5;
}

int zeros(const std::vector<uint8_t>& px) {
    int n = 0;
    // The rig's picture has no pixel of colour 0, so a count above zero comes from clearing,
    // rendering or the menu.
    for (uint8_t p : px) n += p == 0;
    return n;
}

TEST(PostRenderMenu, ASevenThatInterruptsARenderLeaves) {
    for (char method : {'1', 'T', 'B'}) {
        MenuRig rig;
        offAxis(rig, method);
        rig.host.type("1");
        rig.host.add(key(13));       // zoom at once
        rig.host.add(key('7', 40));  // typed while the render works
        rig.host.type("x");
        rig.run();
        // Only the x is left, so the 7 that broke off the render was not followed by another menu
        // read.
        EXPECT_EQ(rig.host.itemsLeft(), 1u) << method << ": left at once";
        EXPECT_FALSE(rig.video.isGraphics()) << method;
    }
}

TEST(PostRenderMenu, GuessingLeavesItsInterruptingKeyWaitingAndTheMenuSwallowsIt) {
    MenuRig rig;
    offAxis(rig, 'G');
    rig.host.type("1");
    rig.host.add(key(13));
    rig.host.add(key('7', 40));
    rig.host.type("x7");
    rig.run();
    EXPECT_TRUE(rig.host.exhausted());
    ASSERT_EQ(rig.screens.size(), 4u);  // menu, zoom, menu (x), menu (7)
    EXPECT_TRUE(rig.showsMenu(3));
    // The menu corner alone cannot reach this count: it has 19076 pixels, more than 500 of them in
    // colour 3. Some of the zeros must lie in the picture area.
    EXPECT_GT(zeros(rig.screens[3]), 20000) << "the render was cut short";
}

TEST(PostRenderMenu, ZoomRendersTheNewWindowAndResumeCompletesAnInterruptedOne) {
    // The same zoom twice: once rendered straight through, once interrupted and resumed.
    MenuRig whole, resumed;
    for (MenuRig* rig : {&whole, &resumed}) {
        offAxis(*rig, '1');
        rig->host.type("1");
        rig->host.add(key(13));
    }
    whole.host.add(key(13));  // closes the time box
    whole.host.type("37");
    // This key arrives in the middle of the render. The 5 then resumes from the menu, and the next
    // Enter closes the time box.
    resumed.host.add(key('q', 500));
    resumed.host.type("5");
    resumed.host.add(key(13));
    resumed.host.type("37");
    whole.run();
    resumed.run();

    const FractalSettings& s = whole.session.settings;
    // The start rectangle is centred on (159, 99) with half sizes 40 and 25. The left edge is -2 +
    // 119 / 79.75, about -0.508, and the top is -1.5 + 74 / 199, about -1.128.
    EXPECT_DOUBLE_EQ(s.viewLeft, -2 + (159 - 40) / (319 / 4.0));
    EXPECT_DOUBLE_EQ(s.viewTop, -1.5 + (99 - 25) / (199 / 1.0));
    EXPECT_FALSE(whole.session.fullView);

    // The final 7 is read inside the view, so the last recorded screen has no menu on it.
    const std::vector<uint8_t>& view = whole.screens[whole.screens.size() - 1];
    EXPECT_FALSE(whole.showsMenu(whole.screens.size() - 1)) << "the view shows the picture whole";
    EXPECT_NE(view, whole.picture);
    const std::vector<uint8_t>& cut = resumed.screens.at(2);  // the menu after the interruption
    EXPECT_GT(zeros(cut), zeros(view) + 1000);
    EXPECT_EQ(resumed.screens.back(), view) << "the resumed picture is the whole one";
}

TEST(PostRenderMenu, ToggleRendersTheJuliaSetOfTheCentreAndBack) {
    MenuRig rig;
    // The centre of this window is (-0.5, 0.5). It becomes the Julia parameter, and on the way
    // back the centre of the new window, hence the edges -0.5 - 2 = -2.5 and 0.5 + 2 = 2.5.
    rig.session.settings.viewLeft = -1, rig.session.settings.viewRight = 0;
    rig.session.settings.viewTop = 0, rig.session.settings.viewBottom = 1;
    rig.session.fullView = false;
    rig.host.type("6");
    rig.host.add(key(13));  // time box
    rig.host.type("3");
    rig.host.type("x");
    rig.host.type("6");
    rig.host.add(key(13));
    rig.host.type("7");
    rig.run();
    EXPECT_EQ(rig.session.settings.fractalType, 1);
    EXPECT_DOUBLE_EQ(rig.session.settings.viewLeft, -2.5);
    EXPECT_DOUBLE_EQ(rig.session.settings.viewBottom, 2.5);
    EXPECT_DOUBLE_EQ(rig.session.settings.param1, -0.5);
    EXPECT_FALSE(rig.session.fullView);
    // Reads in order: menu, time box, menu, view, menu, time box, menu. Index 3 is the view closed
    // by x.
    ASSERT_EQ(rig.screens.size(), 7u);
    EXPECT_FALSE(rig.showsMenu(3)) << "the Julia set, whole";
    EXPECT_NE(rig.screens[3], rig.picture);
    EXPECT_NE(rig.screens[3], rig.screens[6]);
}

}  // namespace
}  // namespace vesper
