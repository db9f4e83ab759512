// Parts of a picture: how N tiles cut it, and that a part rendered on its own surface
// holds exactly the pixels the whole picture's single pass gives that rectangle, mirrored
// pixels and colours that read the one before included.
#include "render/tile.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "render_rig.h"

namespace vesper::test {
namespace {

TEST(TileGrid, ChoosesTheFactorPairWhoseTilesAreNearestToSquare) {
    struct Case {
        int64_t width, height, tiles;
        std::optional<TileGrid> grid;
    };
    const Case cases[] = {
        {32768, 32768, 16, TileGrid{4, 4}},
        {1920, 1080, 6, TileGrid{3, 2}},
        {1080, 1920, 6, TileGrid{2, 3}},
        {100, 10, 4, TileGrid{4, 1}},
        {997, 601, 7, TileGrid{7, 1}},
        {601, 997, 7, TileGrid{1, 7}},
        {100, 100, 2, TileGrid{1, 2}},  // a tie: fewer columns
        {1000, 10, 12, TileGrid{12, 1}},
        {3, 1000, 12, TileGrid{1, 12}},
        {1, 1, 1, TileGrid{1, 1}},
        {5, 5, 7, std::nullopt},  // 7x1 and 1x7 do not fit
        {4, 4, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.tiles);
        const std::optional<TileGrid> grid = tileGrid(c.width, c.height, c.tiles);
        ASSERT_EQ(grid.has_value(), c.grid.has_value());
        if (!grid) continue;
        EXPECT_EQ(grid->columns, c.grid->columns);
        EXPECT_EQ(grid->rows, c.grid->rows);
    }
}

TEST(TileGrid, TilesCoverThePictureOnceWithSidesAtMostOneApart) {
    struct Case {
        int64_t width, height, tiles;
    };
    for (const Case& c : {Case{10, 7, 6}, Case{997, 601, 12}, Case{5, 5, 25}, Case{33, 64, 9}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.tiles);
        const TileGrid grid = *tileGrid(c.width, c.height, c.tiles);
        std::vector<int> hits(static_cast<std::size_t>(c.width * c.height), 0);
        int64_t minW = c.width, maxW = 0, minH = c.height, maxH = 0;
        for (int64_t i = 1; i <= c.tiles; ++i) {
            const PictureRect r = tileRect(c.width, c.height, grid, i);
            minW = std::min(minW, r.w), maxW = std::max(maxW, r.w);
            minH = std::min(minH, r.h), maxH = std::max(maxH, r.h);
            for (int64_t y = r.y; y < r.y + r.h; ++y)
                for (int64_t x = r.x; x < r.x + r.w; ++x)
                    ++hits[static_cast<std::size_t>(y * c.width + x)];
        }
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), c.width * c.height);
        EXPECT_LE(maxW - minW, 1);
        EXPECT_LE(maxH - minH, 1);
    }
    // Left to right, then down; the wider ones first.
    const TileGrid grid{3, 2};
    EXPECT_EQ(tileRect(10, 7, grid, 1), (PictureRect{0, 0, 4, 4}));
    EXPECT_EQ(tileRect(10, 7, grid, 2), (PictureRect{4, 0, 3, 4}));
    EXPECT_EQ(tileRect(10, 7, grid, 6), (PictureRect{7, 4, 3, 3}));
}

// The whole picture by the driver, and each part alone, on a surface of the part's size.
// (Pictures wide and tall enough for the elapsed-time box, which the driver shows over
// the finished picture and takes away again.)
struct View {
    const char* name;
    FractalSettings settings;
    int width, height;
};

using Colours = std::function<int16_t(int16_t, int16_t)>;

std::vector<uint8_t> wholePicture(const View& v, const Colours& colours = {}) {
    Rig rig(kMode640x480x16.number, v.width, v.height, "{Enter}");  // closes the time box
    rig.settings = v.settings;
    rig.colourSource = colours;
    rig.render('1', true);
    return rig.screen();
}

std::vector<uint8_t> partOf(const View& v, const PictureRect& part, const Colours& colours = {}) {
    Rig rig(kMode640x480x16.number, static_cast<int>(part.w), static_cast<int>(part.h));
    rig.settings = v.settings;
    rig.colourSource = colours;
    RenderEnv env = rig.env();
    EXPECT_EQ(renderPart(env, v.width, v.height, part), std::nullopt);
    EXPECT_TRUE(rig.state.renderFinished);
    return rig.screen();
}

std::vector<View> views() {
    std::vector<View> list;
    auto add = [&](const char* name, int16_t type, int w, int h, auto change) {
        FractalSettings s;
        s.fractalType = type;
        applyTypeDefaults(s);
        s.maxIterations = 60;
        change(s);
        list.push_back({name, s, w, h});
    };
    auto none = [](FractalSettings&) {};
    add("mandelbrot, mirrored about a row", 1, 297, 161, none);
    // The axis exactly on a row, the mirror image reaching the bottom edge and past it.
    add("mandelbrot, axis on row 100 of 301", 1, 280, 301, [](FractalSettings& s) {
        s.viewTop = 1;
        s.viewBottom = -2;
    });
    add("julia, mirrored about a point", 2, 291, 167, none);
    add("julia, point near a corner", 2, 270, 150, [](FractalSettings& s) {
        s.viewLeft = -0.3;
        s.viewRight = 1.5;
        s.viewTop = 0.2;
        s.viewBottom = -1.1;
    });
    // Here the mirror image of the top rows falls past the bottom edge.
    add("julia, point near the opposite corner", 2, 270, 150, [](FractalSettings& s) {
        s.viewLeft = -1.5;
        s.viewRight = 0.3;
        s.viewTop = 1.1;
        s.viewBottom = -0.2;
    });
    add("phoenix, mirrored about a column", 4, 283, 159, none);
    {
        View v{"mandelbrot, no axis in view", viewWithoutSymmetry(1), 290, 160};
        v.settings.maxIterations = 60;
        list.push_back(v);
    }
    // An outside method past the known ones repeats the pixel before's colour.
    add("mandelbrot, colours that read the one before", 1, 273, 141,
        [](FractalSettings& s) { s.outsideMethod = 9; });
    return list;
}

// Wrong pixels of each of the parts against the whole picture.
void expectPartsMatch(const View& v, const Colours& colours = {}) {
    {
        const std::vector<uint8_t> whole = wholePicture(v, colours);
        std::vector<PictureRect> parts;
        for (int64_t n : {4, 6, 7}) {
            const TileGrid grid = *tileGrid(v.width, v.height, n);
            for (int64_t i = 1; i <= n; ++i) parts.push_back(tileRect(v.width, v.height, grid, i));
        }
        // Single pixels at the corners, and a strip across the middle.
        parts.push_back({0, 0, 1, 1});
        parts.push_back({v.width - 1, v.height - 1, 1, 1});
        parts.push_back({3, v.height / 2 - 2, v.width - 6, 5});
        for (const PictureRect& part : parts) {
            SCOPED_TRACE(testing::Message()
                         << "part " << part.x << "," << part.y << " " << part.w << "x" << part.h);
            const std::vector<uint8_t> got = partOf(v, part, colours);
            int wrong = 0;
            for (int64_t y = 0; y < part.h; ++y)
                for (int64_t x = 0; x < part.w; ++x)
                    wrong += got[static_cast<std::size_t>(y * part.w + x)] !=
                             whole[static_cast<std::size_t>((part.y + y) * v.width + part.x + x)];
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(RenderPart, EveryPartHoldsTheWholePicturesPixels) {
    for (const View& v : views()) {
        SCOPED_TRACE(v.name);
        expectPartsMatch(v);
    }
}

// Colours that differ from pixel to pixel, mirror images included: a part that takes a
// mirrored pixel from the wrong source, or mirrors where the whole picture does not,
// shows it at once.
TEST(RenderPart, EveryMirroredPixelComesFromTheWholePicturesSource) {
    const Colours scattered = [](int16_t x, int16_t y) {
        return static_cast<int16_t>(1 + (x * 7 + y * 13 + (x * y) % 5) % 15);
    };
    for (const View& v : views()) {
        SCOPED_TRACE(v.name);
        expectPartsMatch(v, scattered);
    }
}

}  // namespace
}  // namespace vesper::test
