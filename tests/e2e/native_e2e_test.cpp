// The Window mode (--native), through the whole program: the Mode box's eighth row, a
// render at the window's size pixel for pixel as the batch command renders that size,
// saving it as parameter file and PNG, loading it back, and the post-render menu, the
// elapsed-time box and the zoom box drawn larger on a large window.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e.h"
#include "platform/pngio.h"

namespace {

namespace fs = std::filesystem;

// From the start-up bar: the Mode box, its eighth row; then Render.
const std::string kChooseWindow =
    "{Right}{Right}{Right}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}";
const std::string kRender = "{Right}{Right}{Right}{Enter}";
// After a render the bar comes back on Inside with its box open.
const std::string kLoadAfterRender = "{Right}{Right}{Right}{Enter}";

// The start-up settings as a parameter file (Mandelbrot set, -2..2 both ways, 80
// iterations), with pass method `method`.
std::string startUpParameters(char method) {
    std::string text = "1\r\n80\r\n";
    text += method;
    text += "\r\n";
    if (method == '1' || method == 'B') text += "0\r\n0\r\n";
    if (method == 'G') text += "0\r\n";
    text +=
        "0.000000000000000000\r\n0.000000000000000000\r\n-2.000000000000000000\r\n"
        "2.000000000000000000\r\n-2.000000000000000000\r\n2.000000000000000000\r\n"
        "5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n";
    return text;
}

// `vesperlyn render FILE --mode 5 --size WxH` in the run's folder.
std::optional<vesper::IndexedPng> batchRender(const e2e::Run& run, const std::string& file,
                                              int width, int height) {
    const fs::path png = run.workDir / "batch.png";
    const std::string command = std::string(VESPERLYN_EXE) + " render " +
                                (run.workDir / file).string() + " --mode 5 --size " +
                                std::to_string(width) + "x" + std::to_string(height) +
                                " --quiet --png " + png.string() + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    auto picture = vesper::readIndexedPng(png.string(), &error);
    EXPECT_TRUE(picture) << error;
    return picture;
}

// An X-Paint picture in 320x200x256 of one colour throughout.
std::string onePlainXPaint() {
    std::string bytes = "XP30";
    bytes += static_cast<char>(19);
    bytes += std::string(768, '\0');
    for (int x = 0; x < 320; ++x) bytes += std::string("\x05\x80\x05\x48\xff\xff", 6);
    return bytes;
}

int at(const vesper::IndexedPng& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                    static_cast<std::size_t>(x)];
}

struct Rect {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    void add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// The bounding box of the pixels of `shot` inside `area` that have colour `colour`, and
// whether every pixel there is that colour or 0.
Rect inkIn(const vesper::IndexedPng& shot, const Rect& area, int colour, bool* onlyInkAndBlack) {
    Rect ink;
    *onlyInkAndBlack = true;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) {
            const int c = at(shot, x, y);
            if (c == colour) ink.add(x, y);
            if (c != colour && c != 0) *onlyInkAndBlack = false;
        }
    return ink;
}

// Pixels of `a` that differ from `b` outside `except`, and their bounding box.
long differencesOutside(const vesper::IndexedPng& a, const vesper::IndexedPng& b,
                        const Rect& except, Rect* where = nullptr) {
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!except.contains(x, y) && at(a, x, y) != at(b, x, y)) {
                ++n;
                if (where) where->add(x, y);
            }
    return n;
}

}  // namespace

TEST(WindowMode, ModeBoxHasTheEighthRowOnlyWithNative) {
    const std::string keys = "{Right}{Right}{Right}{shot mode}{Esc}";
    const e2e::Run plain = e2e::runHeadless(keys);
    const e2e::Run native = e2e::runHeadless(keys, e2e::withArgs({"--native", "800x600"}));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(native.exitCode, 0) << native.err;
    for (const e2e::Run* run : {&plain, &native}) {
        EXPECT_TRUE(e2e::rowIs(*run, "mode", 3, "║640x350x16", 21));
        EXPECT_TRUE(e2e::rowIs(*run, "mode", 9, "║640x480x16  ║", 21));
    }
    EXPECT_TRUE(e2e::rowIs(plain, "mode", 10, "╚════════════╝", 21));
    EXPECT_TRUE(e2e::rowIs(native, "mode", 10, "║Window      ║", 21));
    EXPECT_TRUE(e2e::rowIs(native, "mode", 11, "╚════════════╝", 21));
    // Only the box differs: the rest of the screens is the same.
    const auto a = plain.text("mode"), b = native.text("mode");
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t row = 0; row < a.size(); ++row)
        if (row != 9 && row != 10) {
            EXPECT_EQ(a[row], b[row]) << "row " << row + 1;
        }
}

TEST(WindowMode, CommandLineRefusesAHeadlessRunWithoutAUsableSize) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--native"}, "--native needs a size WxH with --headless"},
        {{"--native", "300x200"}, "--native needs WIDTHxHEIGHT from 320x200 to 16384x16384"},
        {{"--native=800x"}, "--native needs WIDTHxHEIGHT"},
    };
    for (const Case& c : cases) {
        const e2e::Run run = e2e::runHeadless("{Esc}", e2e::withArgs(c.args));
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(WindowMode, RendersAsTheBatchCommandSavesFrcAndPngAndLoadsByRenderingAfresh) {
    for (const char method : {'1', 'T', 'G', 'B'}) {
        SCOPED_TRACE(std::string("method ") + method);
        e2e::RunOptions options = e2e::withArgs({"--native", "800x600"});
        // An X-Paint file of the name from an earlier save must not stand in for the
        // render when the new parameter file is loaded.
        options.files.push_back({"PIC.XPT", onePlainXPaint()});
        // Render, close the time box, view the whole picture, save it as PIC, back to the
        // menus, load PIC.FRC (the only parameter file), view that, leave.
        const e2e::Run run = e2e::runHeadless(
            kChooseWindow + kRender + method + "{Space}3{shot picture}{Space}2PIC{Enter}7" +
                kLoadAfterRender + "1{Space}3{shot loaded}{Space}7{Esc}",
            options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto picture = e2e::picture(run, "picture");
        const auto loaded = e2e::picture(run, "loaded");
        ASSERT_TRUE(picture && loaded);
        ASSERT_EQ(picture->width, 800);
        ASSERT_EQ(picture->height, 600);

        EXPECT_TRUE(fs::exists(run.workDir / "PIC.FRC"));
        EXPECT_FALSE(fs::exists(run.workDir / "PIC.XPT"));
        std::string error;
        const auto saved = vesper::readIndexedPng((run.workDir / "PIC.png").string(), &error);
        ASSERT_TRUE(saved) << error;
        EXPECT_EQ(saved->width, 800);
        EXPECT_EQ(saved->pixels, picture->pixels);
        EXPECT_EQ(saved->palette, picture->palette);

        const auto batch = batchRender(run, "PIC.FRC", 800, 600);
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->pixels, picture->pixels);
        EXPECT_EQ(batch->palette, picture->palette);
        EXPECT_GT(std::count_if(batch->pixels.begin(), batch->pixels.end(),
                                [](uint8_t p) { return p != 0; }),
                  300000)
            << "a picture, not an empty screen";
        EXPECT_EQ(loaded->width, 800);
        EXPECT_EQ(loaded->pixels, picture->pixels);
    }
}

TEST(WindowMode, LoadFileStraightAfterChoosingItRendersAtTheWindowsSize) {
    e2e::RunOptions options = e2e::withArgs({"--native", "1024x700"});
    options.files.push_back({"START.FRC", startUpParameters('G')});
    // The Mode box stays open on its row: Load file is five items to the right.
    const e2e::Run run = e2e::runHeadless(
        kChooseWindow +
            "{Right}{Right}{Right}{Right}{Right}{Enter}1{Space}3{shot loaded}{Space}7{Esc}",
        options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto loaded = e2e::picture(run, "loaded");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 1024);
    EXPECT_EQ(loaded->height, 700);
    const auto batch = batchRender(run, "START.FRC", 1024, 700);
    ASSERT_TRUE(batch);
    EXPECT_EQ(loaded->pixels, batch->pixels);
}

TEST(WindowMode, MenuTimeBoxAndZoomBoxGrowWithALargeWindow) {
    struct Look {
        Rect menuInk, boxInk;
    };
    Look looks[2];
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const int width = scale == 1 ? 800 : 1280, height = scale == 1 ? 600 : 960;
        e2e::RunOptions options =
            e2e::withArgs({"--native", std::to_string(width) + "x" + std::to_string(height)});
        options.files.push_back({"START.FRC", startUpParameters('T')});
        const e2e::Run run = e2e::runHeadless(kChooseWindow + kRender +
                                                  "T{shot box}{Space}{shot menu}3{shot picture}"
                                                  "{Space}1{shot zoom}{Enter}{Space}7{Esc}",
                                              options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto box = e2e::picture(run, "box"), menu = e2e::picture(run, "menu"),
                   picture = e2e::picture(run, "picture"), zoom = e2e::picture(run, "zoom");
        ASSERT_TRUE(box && menu && picture && zoom);
        const auto batch = batchRender(run, "START.FRC", width, height);
        ASSERT_TRUE(batch);
        // Viewing puts the whole corner back: the picture is the batch command's.
        EXPECT_EQ(picture->pixels, batch->pixels);

        // The menu's seven lines in colour 3 on black, in a corner as much larger.
        const Rect corner{0, 0, 250 * scale, 75 * scale};
        bool clean = false;
        Look& look = looks[scale - 1];
        look.menuInk = inkIn(*menu, corner, 3, &clean);
        EXPECT_TRUE(clean) << "the menu's corner holds only its text on black";
        EXPECT_EQ(differencesOutside(*menu, *picture, corner), 0);

        // The time box around the middle, with its text in colour 1.
        const int cx = (width - 1) / 2, cy = (height - 1) / 2;
        const Rect timeBox{cx - 125 * scale, cy - 32 * scale, cx + 125 * scale, cy + 33 * scale};
        look.boxInk = inkIn(*box, timeBox, 1, &clean);
        EXPECT_TRUE(clean) << "the time box holds only its text on black";
        EXPECT_EQ(differencesOutside(*box, *picture, timeBox), 0);
        look.boxInk = {look.boxInk.left - timeBox.left, look.boxInk.top - timeBox.top,
                       look.boxInk.right - timeBox.left, look.boxInk.bottom - timeBox.top};

        // The zoom box: an outline at the centre, 25 pixels high each way for every 640x480.
        Rect outline;
        EXPECT_GT(differencesOutside(*zoom, *picture, Rect{}, &outline), 0);
        const int halfHeight = 25 * scale;
        const int halfWidth =
            static_cast<int>(std::lround(halfHeight * double(width - 1) / double(height - 1)));
        EXPECT_EQ(outline.left, cx - halfWidth);
        EXPECT_EQ(outline.right, cx + halfWidth);
        EXPECT_EQ(outline.top, cy - halfHeight);
        EXPECT_EQ(outline.bottom, cy + halfHeight);
    }
    // Twice the window's steps, twice the text: every edge of the ink twice as far from
    // the box's corner (and one pixel more for the far edges, the pen's thickness).
    for (const auto& [one, two] : {std::pair{looks[0].menuInk, looks[1].menuInk},
                                   std::pair{looks[0].boxInk, looks[1].boxInk}}) {
        EXPECT_EQ(two.left, 2 * one.left);
        EXPECT_EQ(two.top, 2 * one.top);
        EXPECT_EQ(two.right, 2 * one.right + 1);
        EXPECT_EQ(two.bottom, 2 * one.bottom + 1);
    }
}
