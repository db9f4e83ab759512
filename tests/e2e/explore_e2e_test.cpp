// Exploring a picture end to end: render the Mandelbrot set in 640x480x16, zoom with
// the page and arrow keys, render again, view it, jump to the Julia set of the centre
// and back, cycle the palette and return to the menus, with a shot at every step.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e.h"

namespace {

// Mode box, "640x480x16", then Render.
const std::string kRender640x480 =
    "{Right}{Right}{Right}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}{Right}{Right}{Right}{Enter}";

std::string times(const std::string& key, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += key;
    return out;
}

int at(const vesper::IndexedPng& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y * p.width + x)];
}

bool inCorner(int x, int y) { return x <= 250 && y <= 75; }

// The corner holds the menu: only colours 0 and 3, and enough 3 for seven lines.
bool showsMenu(const vesper::IndexedPng& p) {
    int threes = 0;
    for (int y = 0; y <= 75; ++y)
        for (int x = 0; x <= 250; ++x) {
            const int c = at(p, x, y);
            if (c != 0 && c != 3) return false;
            threes += c == 3;
        }
    return threes > 1000;
}

std::set<int> coloursOutsideCorner(const vesper::IndexedPng& p) {
    std::set<int> colours;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (!inCorner(x, y)) colours.insert(at(p, x, y));
    return colours;
}

int differences(const vesper::IndexedPng& a, const vesper::IndexedPng& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

TEST(Explore, RenderZoomViewToggleCycleAndBackToTheMenus) {
    // Zoom: Page Up twelve times (half height 13, half width 17), then the centre 40
    // pixels left and 85 up, onto the neck between the cardioid and the top bulb.
    const std::string keys =
        kRender640x480 + "T{shot mandelbrot_time}{Enter}{shot mandelbrot_menu}" +
        "3{shot mandelbrot}x" + "1" + times("{PgUp}", 12) + times("{Left}", 40) +
        times("{Up}", 85) + "{shot zoom_rectangle}{Enter}{shot zoomed_time}{Enter}" +
        "3{shot zoomed}x" + "6{Enter}{shot julia_menu}3{shot julia}x" +
        "6{Enter}{shot toggled_back}" +
        "4{after 20}{Space}{after 20}{Enter}{after 20}q{shot cycled}" + "7{shot menus}{Esc}";
    const e2e::Run run = e2e::runHeadless(keys);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto mandelMenu = e2e::picture(run, "mandelbrot_menu");
    const auto mandel = e2e::picture(run, "mandelbrot");
    const auto rectangle = e2e::picture(run, "zoom_rectangle");
    const auto zoomed = e2e::picture(run, "zoomed");
    const auto julia = e2e::picture(run, "julia");
    const auto back = e2e::picture(run, "toggled_back");
    const auto cycled = e2e::picture(run, "cycled");
    ASSERT_TRUE(mandelMenu && mandel && rectangle && zoomed && julia && back && cycled);
    ASSERT_EQ(mandel->width, 640);
    ASSERT_EQ(mandel->height, 480);

    // The menu sits over the corner; View shows the picture whole.
    EXPECT_TRUE(showsMenu(*mandelMenu));
    EXPECT_FALSE(showsMenu(*mandel));
    EXPECT_GE(coloursOutsideCorner(*mandel).size(), 10u);
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5)
            if (!inCorner(x, y)) {
                ASSERT_EQ(at(*mandelMenu, x, y), at(*mandel, x, y)) << x << "," << y;
            }

    // The zoom rectangle is the exclusive-or outline of (262,141)-(296,167) over the
    // whole picture, and nothing else.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool border = ((x == 262 || x == 296) && y >= 141 && y <= 167) ||
                                ((y == 141 || y == 167) && x >= 262 && x <= 296);
            ASSERT_EQ(at(*rectangle, x, y) != at(*mandel, x, y), border) << x << "," << y;
        }

    // A new picture of the smaller window, then a different one for the Julia set.
    EXPECT_FALSE(showsMenu(*zoomed));
    EXPECT_GT(differences(*zoomed, *mandel), 640 * 480 / 2);
    EXPECT_GE(coloursOutsideCorner(*zoomed).size(), 12u);
    EXPECT_FALSE(showsMenu(*julia));
    EXPECT_GT(differences(*julia, *zoomed), 640 * 480 / 2);
    EXPECT_GE(coloursOutsideCorner(*julia).size(), 10u);

    // Back to the Mandelbrot set, now centred on the Julia set's parameter point.
    EXPECT_TRUE(showsMenu(*back));
    EXPECT_GT(differences(*back, *mandelMenu), 10000);
    EXPECT_GT(differences(*back, *julia), 640 * 480 / 2);

    // Cycling leaves the pixels alone and gives back the palette from before.
    EXPECT_EQ(cycled->pixels, back->pixels);
    EXPECT_EQ(cycled->palette, back->palette);

    EXPECT_TRUE(e2e::rowIs(run, "menus", 1, "Numbers"));
}

TEST(Explore, ASevenThatInterruptsARenderReturnsToTheMenus) {
    // A zoom above the real axis, so the render is one region without mirroring.
    // Tesseral reads the key and leaves at once; guessing leaves it waiting, the menu
    // swallows it and shows itself, and a second 7 leaves.
    const std::string zoomUp = "{Enter}1" + times("{Up}", 60) + "{Enter}";
    const e2e::Run tesseral =
        e2e::runHeadless(kRender640x480 + "T" + zoomUp + "{after 300}7{shot menus}{Esc}");
    ASSERT_EQ(tesseral.exitCode, 0) << tesseral.err;
    EXPECT_TRUE(e2e::rowIs(tesseral, "menus", 1, "Numbers"));

    const e2e::Run guessing = e2e::runHeadless(kRender640x480 + "G" + zoomUp +
                                               "{after 300}7{shot cut}7{shot menus}{Esc}");
    ASSERT_EQ(guessing.exitCode, 0) << guessing.err;
    const auto cut = e2e::picture(guessing, "cut");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(showsMenu(*cut));
    EXPECT_TRUE(e2e::rowIs(guessing, "menus", 1, "Numbers"));
}

}  // namespace
