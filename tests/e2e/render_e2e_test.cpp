// Rendering from the menus: the Mandelbrot set with each pass method, the elapsed-time
// box over the finished picture, and the picture it leaves behind.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

// Fractal box row 1 ("Mandelbrot set", its default window), then the Mode box row
// `modeRow` when given, then Render and the method's key.
std::string renderMandelbrot(char method, int modeRow = 0) {
    std::string keys = "{Right}{Right}{Enter}{Right}";
    if (modeRow > 0) {
        for (int i = 1; i < modeRow; ++i) keys += "{Down}";
        keys += "{Enter}";
    }
    keys += "{Right}{Right}{Right}{Enter}";
    keys += method;
    return keys;
}

struct Box {
    int x1, y1, x2, y2;
    bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// The box is 251 x 66 pixels around the middle of the screen; the post-render menu
// covers (0,0)-(250,75).
Box elapsedBox(int width, int height) {
    const int cx = (width - 1) / 2, cy = (height - 1) / 2;
    return {cx - 125, cy - 32, cx + 125, cy + 33};
}
const Box kMenuCorner{0, 0, 250, 75};

TEST(Render, ElapsedBoxOverASymmetricPictureIn640x480) {
    const e2e::Run run =
        e2e::runHeadless(renderMandelbrot('1', 7) + "{shot box}{Enter}{shot picture}7{Esc}",
                         e2e::withArgs({"--adapter", "vga"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto box = e2e::picture(run, "box");
    const auto picture = e2e::picture(run, "picture");
    ASSERT_TRUE(box && picture);
    ASSERT_EQ(box->width, 640);
    ASSERT_EQ(box->height, 480);
    const Box b = elapsedBox(640, 480);
    auto at = [](const vesper::IndexedPng& p, int x, int y) {
        return p.pixels[static_cast<std::size_t>(y * p.width + x)];
    };

    // The box: black with text in colour 1; outside it the picture the menu later shows.
    long text = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (b.contains(x, y)) {
                ASSERT_LE(at(*box, x, y), 1) << x << "," << y;
                text += at(*box, x, y) == 1;
            } else if (!kMenuCorner.contains(x, y)) {
                ASSERT_EQ(at(*box, x, y), at(*picture, x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(text, 200) << "no text in the box";
    // Under the box the picture is back, and the set is there: its inside colour 1 at
    // the centre of the main body (-0.5, 0).
    EXPECT_EQ(at(*picture, 300, 240), 1);
    EXPECT_NE(at(*picture, 639, 479), 1);

    // Top to bottom mirror symmetry about the row nearest plane y 0, outside the box.
    int axis = -1;
    for (int r : {239, 240}) {
        bool mirrored = true;
        for (int y = 0; y <= r && mirrored; ++y) {
            const int my = 2 * r - y;
            if (my > 479) continue;
            for (int x = 0; x < 640; ++x) {
                if (b.contains(x, y) || b.contains(x, my)) continue;
                if (at(*box, x, y) != at(*box, x, my)) {
                    mirrored = false;
                    break;
                }
            }
        }
        if (mirrored) axis = r;
    }
    EXPECT_NE(axis, -1) << "the picture is not mirrored about row 239 or 240";
}

// Each method's picture in the default mode (320x200x256), kept as expected pictures.
// The axis lies on row 99, so the second region is rows 198..199: the single pass and
// guessing go over the whole screen again for it and evaluate rows 100..197 directly,
// where tesseral and boundary tracing keep the mirror image of rows 1..98. Elsewhere
// tesseral and boundary tracing agree with the single pass nearly everywhere (0 shows as
// 1 under "B"), and guessing misses only a few thin details.
TEST(Render, MandelbrotWithEachMethod) {
    std::vector<std::pair<char, vesper::IndexedPng>> shots;
    for (char method : {'1', 'T', 'G', 'B'}) {
        SCOPED_TRACE(method);
        const e2e::Run run =
            e2e::runHeadless(renderMandelbrot(method) + "{Enter}{shot picture}7{Esc}");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string name =
            std::string("mandelbrot_") + static_cast<char>(std::tolower(method)) + ".png";
        EXPECT_TRUE(e2e::pictureMatches(run, "picture", name));
        auto p = e2e::picture(run, "picture");
        ASSERT_TRUE(p);
        ASSERT_EQ(p->width, 320);
        ASSERT_EQ(p->height, 200);
        shots.emplace_back(method, std::move(*p));
    }
    auto at = [](const vesper::IndexedPng& p, int x, int y) {
        return p.pixels[static_cast<std::size_t>(y * 320 + x)];
    };
    const auto& single = shots[0].second;
    for (std::size_t k = 1; k < shots.size(); ++k) {
        const char method = shots[k].first;
        const auto& shot = shots[k].second;
        const bool mirrors = method != 'G';
        long differing = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (kMenuCorner.contains(x, y)) continue;
                if (mirrors && y >= 100 && y <= 197) {
                    if (!kMenuCorner.contains(x, 198 - y)) {
                        ASSERT_EQ(at(shot, x, y), at(shot, x, 198 - y))
                            << method << " " << x << "," << y;
                    }
                    continue;
                }
                const int expected = method == 'B' && at(single, x, y) == 0 ? 1 : at(single, x, y);
                differing += at(shot, x, y) != expected;
            }
        }
        EXPECT_LT(differing, method == 'G' ? 100 : 20) << method;
    }
}

}  // namespace
