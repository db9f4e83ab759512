// Exploring with the mouse and going back, end to end: menus worked with clicks, zooms by
// drag, click and wheel over a finished picture, Backspace and the right click through
// the history (also across a load), and the title that names the window shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e.h"

namespace {

// With a mouse the bar starts on Fractal. A click on Mode, one on its row 7 (640x480x16),
// one on Render; single pass; Enter closes the elapsed-time box.
const std::string kRender = "{click 21 1}{click 22 9}{click 51 1}1{Enter}";
// From the post-render menu back to the menus, and a click on Numbers.
const std::string kNumbers = "7{click 1 1}{shot numbers}{Esc}";

constexpr double kScreenW = 639, kScreenH = 479;  // largest column and row of 640x480

struct Window {
    double left, right, top, bottom;
};

// The rows of the Numbers box that show the window, as the box writes them.
void expectNumbers(const e2e::Run& run, const Window& w) {
    const struct {
        int row;
        const char* label;
        double value;
    } rows[] = {
        {5, "left=", w.left}, {6, "right=", w.right}, {7, "top=", w.top}, {8, "bottom=", w.bottom}};
    for (const auto& r : rows) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%8.8f", r.label, r.value);
        EXPECT_TRUE(e2e::rowIs(run, "numbers", r.row, text, 2));
    }
}

// The zoom arithmetic: a window from the screen rectangle (x1, y1)-(x2, y2) of `old`.
Window ofRectangle(const Window& old, int x1, int y1, int x2, int y2) {
    const double xScale = kScreenW / (old.right - old.left);
    const double yScale = kScreenH / (old.bottom - old.top);
    return {old.left + x1 / xScale, old.left + x2 / xScale, old.top + y1 / yScale,
            old.top + y2 / yScale};
}

constexpr Window kStart{-2, 2, -2, 2};

std::string titleOf(const e2e::Run& run, const std::string& shot) {
    std::ifstream in(run.shotsDir / (shot + ".title"));
    std::string line;
    std::getline(in, line);
    return line;
}

e2e::Run runWithMouse(const std::string& keys) {
    return e2e::runHeadless(keys, e2e::withArgs({"--mouse"}));
}

TEST(Mouse, DragZoomsToTheRectangleKeptToTheScreenShape) {
    // 160 across and 80 down: the screen's shape asks for 120 down, so the rectangle is
    // (100,100)-(260,220).
    const e2e::Run run = runWithMouse(kRender + "{drag 100 100 260 180}{Enter}" + kNumbers);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectNumbers(run, ofRectangle(kStart, 100, 100, 260, 220));
}

TEST(Mouse, AClickZoomsInTwiceAboutThePoint) {
    const e2e::Run run = runWithMouse(kRender + "{click 160 120}{Enter}" + kNumbers);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double x = -2 + 160 / (kScreenW / 4), y = -2 + 120 / (kScreenH / 4);
    expectNumbers(run, {x - 1, x + 1, y - 1, y + 1});
}

TEST(Mouse, WheelInThenOutReturnsToTheSameWindow) {
    // Two notches in about (200,150), then two out there: a quarter of the width on the
    // way, the point under the pointer kept, and the start window again at the end.
    const e2e::Run run = runWithMouse(kRender + "{shot first}{wheel 2 200 150}{Enter}{shot in}" +
                                      "{wheel -2 200 150}{Enter}{shot out}" + kNumbers);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectNumbers(run, kStart);
    // In: the width a quarter, (200,150) still on -0.748, -0.747: the centre 0.5 from the
    // new left and top edges, -1.061 and -1.061, shown to three places for a width of 1.
    EXPECT_EQ(titleOf(run, "in"), "Vesperlyn - Mandelbrot set, centre (-0.561, -0.561), width 1");
    EXPECT_EQ(titleOf(run, "out"), "Vesperlyn - Mandelbrot set, centre (0, 0), width 4");
    const auto first = e2e::picture(run, "first");
    const auto out = e2e::picture(run, "out");
    ASSERT_TRUE(first && out);
    EXPECT_EQ(first->pixels, out->pixels);
}

TEST(Mouse, BackspaceAndTheRightClickGoBackThroughEveryWindow) {
    // Three windows: the start, a drag, a click. Backspace shows the second again, the
    // right click the first; going back further changes nothing.
    const e2e::Run run = runWithMouse(
        kRender + "{shot a}{drag 100 100 260 180}{Enter}{shot b}{click 320 240}{Enter}{shot c}" +
        "{Bksp}{Enter}{shot back_b}{rclick 5 400}{Enter}{shot back_a}{Bksp}{shot still_a}" +
        kNumbers);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto a = e2e::picture(run, "a"), b = e2e::picture(run, "b"), c = e2e::picture(run, "c");
    const auto backB = e2e::picture(run, "back_b"), backA = e2e::picture(run, "back_a");
    const auto stillA = e2e::picture(run, "still_a");
    ASSERT_TRUE(a && b && c && backB && backA && stillA);
    EXPECT_NE(a->pixels, b->pixels);
    EXPECT_NE(b->pixels, c->pixels);
    EXPECT_EQ(backB->pixels, b->pixels);
    EXPECT_EQ(backA->pixels, a->pixels);
    EXPECT_EQ(stillA->pixels, a->pixels);
    EXPECT_EQ(titleOf(run, "back_b"), titleOf(run, "b"));
    expectNumbers(run, kStart);
}

TEST(Mouse, ALoadedPictureIsAStepOfTheWayBack) {
    // Render, zoom with a click, save that as SPOT, zoom again; load SPOT from the menus
    // (a click on Load file, entry 1): Backspace then shows the zoom made before the load,
    // and once more the window that was saved.
    const e2e::Run run = runWithMouse(
        kRender + "{click 160 120}{Enter}{shot saved}2SPOT{Enter}{click 500 400}{Enter}{shot c}" +
        "7{click 72 1}1{shot loaded}{Bksp}{Enter}{shot back_c}{Bksp}{Enter}{shot back_saved}" +
        "{Bksp}{Enter}{shot back_start}" + kNumbers);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto saved = e2e::picture(run, "saved"), c = e2e::picture(run, "c");
    const auto backC = e2e::picture(run, "back_c"), backSaved = e2e::picture(run, "back_saved");
    ASSERT_TRUE(saved && c && backC && backSaved);
    EXPECT_NE(saved->pixels, c->pixels);
    EXPECT_EQ(backC->pixels, c->pixels);
    EXPECT_EQ(backSaved->pixels, saved->pixels);
    EXPECT_EQ(titleOf(run, "back_start"), "Vesperlyn - Mandelbrot set, centre (0, 0), width 4");
    expectNumbers(run, kStart);
}

TEST(Mouse, AClickOnAMenuLineChoosesIt) {
    // "3. View" shows the picture whole until a key; "1. Zoom and rerender" opens the
    // keyboard's rectangle, which follows the pointer and zooms where it is pressed.
    const e2e::Run run =
        runWithMouse(kRender + "{shot menu}{click 20 25}{shot view}x" +
                     "{click 30 5}{move 100 100}{click 200 200}{Enter}" + kNumbers);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto menu = e2e::picture(run, "menu"), view = e2e::picture(run, "view");
    ASSERT_TRUE(menu && view);
    EXPECT_NE(view->pixels, menu->pixels) << "the corner under the menu shown";
    expectNumbers(run, ofRectangle(kStart, 200 - 33, 200 - 25, 200 + 33, 200 + 25));
}

TEST(Title, StaysPlainUntilAPictureAndNamesATextRenderToo) {
    // Without a mouse the bar starts on no item: Left twice is Txtrender, which leaves the
    // bar on Render. Five to the left, Numbers moves the left edge to 1, and the next text
    // render names the new window.
    const e2e::Run run = e2e::runHeadless(
        "{shot start}{Left}{Left}{Enter}{shot text}{Left}{Left}{Left}{Left}{Left}"
        "{Down}{Down}{Enter}1{Enter}{Right}{Right}{Right}{Right}{Right}{Right}{Enter}{shot moved}"
        "{Esc}");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(run.shotsDir / "start.title"));
    EXPECT_EQ(titleOf(run, "text"), "Vesperlyn - Mandelbrot set, centre (0, 0), width 4");
    EXPECT_EQ(titleOf(run, "moved"), "Vesperlyn - Mandelbrot set, centre (1.5, 0), width 1");
}

}  // namespace
