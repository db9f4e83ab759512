// Posters in tiles through the program: tiles rendered with `render --tile` and put
// together by `assemble` in any order make the whole render's picture pixel for pixel;
// a set of tiles that does not make one picture is refused with a message and no file;
// and assembling holds a row of the picture, never the picture itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "child.h"
#include "cli/tilestamp.h"
#include "platform/pngio.h"
#include "scratch.h"

using namespace robust;
namespace fs = std::filesystem;

namespace {

// The Mandelbrot set with the real axis in view (mirrored about a row), 80 iterations.
constexpr const char* kMirrored =
    "1\r\n80\r\nT\r\n0\r\n0\r\n-2\r\n1.2\r\n-1.2\r\n1.2\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n";
// A Julia set mirrored about a point off the centre, whose mirror images differ from
// their own colours in the last bits.
constexpr const char* kPointMirror =
    "2\r\n80\r\nT\r\n0\r\n1\r\n-0.3\r\n1.5\r\n0.2\r\n-1."
    "1\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n";
// The upper half of the set only: no axis in view, nothing mirrored.
constexpr const char* kUnmirrored =
    "1\r\n80\r\nT\r\n0\r\n0\r\n-2\r\n1.2\r\n0.05\r\n1.2\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n";

ChildResult run(const fs::path& work, std::vector<std::string> args, long megabytes = -1) {
    ChildOptions o;
    o.args = std::move(args);
    o.args.insert(o.args.begin(), VESPERLYN_EXE);
    o.workDir = work.string();
    if (megabytes > 0) o.addressSpaceLimit = megabytes << 20;
    return runChild(o);
}

vesper::IndexedPng picture(const fs::path& path) {
    std::string error;
    auto png = vesper::readIndexedPng(path.string(), &error);
    EXPECT_TRUE(png) << error;
    return png.value_or(vesper::IndexedPng{});
}

// Renders tiles 1..n of the picture into TILE-i.png; their names, shuffled.
std::vector<std::string> renderTiles(const fs::path& work, const std::string& params,
                                     const std::string& size, int n,
                                     std::vector<std::string> extra = {}) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        names.push_back("TILE-" + std::to_string(i) + ".png");
        std::vector<std::string> args = {
            "render",  params,   "--size",
            size,      "--tile", std::to_string(i) + "/" + std::to_string(n),
            "--quiet", "--png",  names.back()};
        args.insert(args.end(), extra.begin(), extra.end());
        const ChildResult r = run(work, args);
        EXPECT_EQ(r.exitCode, 0) << r.describe() << "\n" << r.err;
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    return names;
}

ChildResult assemble(const fs::path& work, const std::string& out,
                     const std::vector<std::string>& tiles, long megabytes = -1) {
    std::vector<std::string> args = {"assemble", "--out", out};
    args.insert(args.end(), tiles.begin(), tiles.end());
    return run(work, args, megabytes);
}

}  // namespace

TEST(Poster, TilesInAnyOrderMakeTheSinglePassPicture) {
    const fs::path work = scratchFolder();
    writeText(work / "MIRRORED.FRC", kMirrored);
    writeText(work / "POINT.FRC", kPointMirror);
    writeText(work / "UNMIRRORED.FRC", kUnmirrored);
    struct Case {
        const char* params;
        const char* method;  // of the tiles; the whole picture is always method 1
        int tiles;
    };
    // Tesseral, guessing and boundary tracing render their tiles with the single pass.
    const Case cases[] = {
        {"MIRRORED.FRC", "1", 4},   {"MIRRORED.FRC", "T", 6}, {"POINT.FRC", "1", 4},
        {"POINT.FRC", "G", 5},      {"POINT.FRC", "B", 9},    {"UNMIRRORED.FRC", "1", 4},
        {"UNMIRRORED.FRC", "T", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.params << " method " << c.method << ", " << c.tiles << " tiles");
        const ChildResult whole = run(work, {"render", c.params, "--mode", "7", "--size", "331x247",
                                             "--method", "1", "--quiet", "--png", "whole.png"});
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        const std::vector<std::string> tiles =
            renderTiles(work, c.params, "331x247", c.tiles, {"--mode", "7", "--method", c.method});
        const ChildResult r = assemble(work, "big.png", tiles);
        ASSERT_EQ(r.exitCode, 0) << r.describe() << "\n" << r.err;
        const vesper::IndexedPng a = picture(work / "whole.png"), b = picture(work / "big.png");
        EXPECT_EQ(b.width, 331);
        EXPECT_EQ(b.height, 247);
        EXPECT_EQ(a.palette, b.palette);
        EXPECT_TRUE(a.pixels == b.pixels);
        for (const std::string& t : tiles) fs::remove(work / t);
    }
}

TEST(Poster, SetsOfTilesThatMakeNoPictureAreRefused) {
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC", kMirrored);
    std::vector<std::string> tiles = renderTiles(work, "M.FRC", "120x90", 4);
    std::sort(tiles.begin(), tiles.end());
    // Another render of the same size (more iterations), a whole picture, a part that
    // overlaps tile 1, and tiles whose chunk was changed.
    ASSERT_EQ(run(work, {"render", "M.FRC", "--size", "120x90", "--tile", "4/4", "--iter", "81",
                         "--quiet", "--png", "OTHER.png"})
                  .exitCode,
              0);
    ASSERT_EQ(run(work, {"render", "M.FRC", "--size", "120x90", "--quiet", "--png", "WHOLE.png"})
                  .exitCode,
              0);
    ASSERT_EQ(run(work, {"render", "M.FRC", "--size", "120x90", "--region", "50", "40", "20", "20",
                         "--quiet", "--png", "MIDDLE.png"})
                  .exitCode,
              0);
    auto restamp = [&](const std::string& name, const std::string& text) {
        std::string error;
        vesper::IndexedPng tile = picture(work / tiles[0]);
        std::vector<uint8_t> png;
        ASSERT_TRUE(vesper::encodeIndexedPng(tile.width, tile.height, tile.pixels.data(),
                                             tile.palette, png, &error));
        ASSERT_TRUE(vesper::addPngText(png, vesper::kTileKeyword, text));
        writeBytes(work / name, png);
    };
    restamp("CUT.png", "picture 120x90 tile 0 0 60 45 render 12");
    restamp("OUTSIDE.png", "picture 120x90 tile 70 0 60 45 render 0123456789abcdef");
    restamp("SIZE.png", "picture 120x90 tile 0 0 61 45 render 0123456789abcdef");

    struct Case {
        std::vector<std::string> tiles;
        std::string message;
    };
    const Case cases[] = {
        {{tiles[0], tiles[1], tiles[3]}, "no tile holds pixel (0, 45) of the 120x90 picture"},
        {{tiles[0], tiles[1], tiles[2], tiles[3], "MIDDLE.png"},
         "TILE-1.png and MIDDLE.png overlap at pixel (50, 40)"},
        {{tiles[0], tiles[1], tiles[2], tiles[3], tiles[2]},
         "TILE-3.png and TILE-3.png overlap at pixel (0, 45)"},
        {{tiles[0], tiles[1], tiles[2], "OTHER.png"},
         "OTHER.png and TILE-1.png are tiles of different renders"},
        {{tiles[0], "WHOLE.png"}, "WHOLE.png: not a tile (no tile chunk; render it with --tile)"},
        {{"CUT.png"}, "CUT.png: its tile chunk is damaged"},
        {{"OUTSIDE.png"}, "OUTSIDE.png: its tile chunk is damaged"},
        {{"SIZE.png"}, "SIZE.png: its tile chunk does not match its size"},
        {{"M.FRC"}, "M.FRC: Not a PNG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ChildResult r = assemble(work, "big.png", c.tiles);
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        EXPECT_EQ(r.err, "vesperlyn assemble: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(work / "big.png"));
    }
    // What render refuses about parts, before anything is rendered.
    const std::vector<std::pair<std::vector<std::string>, std::string>> renders = {
        {{"--size", "20000x100"}, "--size past 16384 a side is rendered in parts: add --tile I/N"},
        {{"--size", "100x100", "--region", "90", "0", "20", "20"},
         "--region reaches outside the 100x100 picture"},
        {{"--size", "40000x100", "--tile", "1/2"},
         "a part of 20000x100 is larger than 16384 a side: use more tiles"},
        {{"--size", "5x5", "--tile", "1/7"}, "7 tiles cannot cut a 5x5 picture on whole pixels"},
        {{"--tile", "3/2"}, "--tile needs I/N with 1 <= I <= N <= 1048576, not '3/2'"},
    };
    for (const auto& [extra, message] : renders) {
        SCOPED_TRACE(message);
        std::vector<std::string> args = {"render", "M.FRC", "--quiet", "--png", "part.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ChildResult r = run(work, args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesperlyn render: " + message + " (see vesperlyn render --help)\n");
        EXPECT_FALSE(fs::exists(work / "part.png"));
    }
    const ChildResult deep = run(work, {"render", "M.FRC", "--center", "-1", "0", "--width",
                                        "1e-20", "--tile", "2/4", "--quiet", "--png", "part.png"});
    EXPECT_EQ(deep.exitCode, 2);
    EXPECT_EQ(deep.err,
              "vesperlyn render: a window too small for doubles cannot be rendered in parts\n");
    EXPECT_FALSE(fs::exists(work / "part.png"));
}

// A tile needs its own pixels only: one of a picture a million pixels a side (a
// terabyte whole) renders under a limit that a 64x64 picture's render fits in.
TEST(Poster, ATileOfAHugePictureNeedsOnlyItsOwnPixels) {
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC", kMirrored);
#if defined(__SANITIZE_ADDRESS__)
    const long limit = -1;
#else
    const long limit = 200;
#endif
    const ChildResult small =
        run(work, {"render", "M.FRC", "--size", "64x64", "--quiet", "--png", "small.png"}, limit);
    ASSERT_EQ(small.exitCode, 0) << small.describe() << "\n" << small.err;
    const ChildResult r = run(work,
                              {"render", "M.FRC", "--size", "1000000x1000000", "--region", "499968",
                               "499968", "64", "64", "--quiet", "--png", "part.png"},
                              limit);
    ASSERT_EQ(r.exitCode, 0) << r.describe() << "\n" << r.err;
    EXPECT_LT(r.peakRssKb - small.peakRssKb, 16 * 1024);
    const vesper::IndexedPng part = picture(work / "part.png");
    EXPECT_EQ(part.width, 64);
    EXPECT_EQ(part.height, 64);
}

// A picture 400000 pixels wide and 600 tall (240 MB at a byte a pixel) from 25 tiles: an
// assembler that held the picture, or a band of tiles, could not run under the limit.
TEST(Poster, AssemblingHoldsARowOfThePictureNotThePicture) {
    const fs::path work = scratchFolder();
    constexpr int64_t kWidth = 400000, kHeight = 600, kTiles = 25, kTileWidth = kWidth / kTiles;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kTileWidth * kHeight));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i / 7 + i / kTileWidth) % 16);
    std::vector<uint32_t> palette;
    for (uint32_t k = 0; k < 16; ++k) palette.push_back(k * 0x101010u);
    std::vector<uint8_t> encoded;
    std::string error;
    ASSERT_TRUE(vesper::encodeIndexedPng(static_cast<int>(kTileWidth), static_cast<int>(kHeight),
                                         pixels.data(), palette, encoded, &error))
        << error;
    std::vector<std::string> names;
    for (int64_t k = 0; k < kTiles; ++k) {
        std::vector<uint8_t> png = encoded;
        const vesper::TileStamp stamp{kWidth, kHeight, k * kTileWidth, 0, kTileWidth, kHeight, 42};
        ASSERT_TRUE(vesper::addPngText(png, vesper::kTileKeyword, vesper::formatTileStamp(stamp)));
        names.push_back("T" + std::to_string(k) + ".png");
        writeBytes(work / names.back(), png);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(3));
    // One of the tiles as a picture of its own: what assembling costs besides the picture.
    std::vector<uint8_t> alone = encoded;
    ASSERT_TRUE(vesper::addPngText(
        alone, vesper::kTileKeyword,
        vesper::formatTileStamp({kTileWidth, kHeight, 0, 0, kTileWidth, kHeight, 42})));
    writeBytes(work / "ALONE.png", alone);
    // Under AddressSanitizer no address-space limit can be set; the growth of the peak
    // memory over the small picture's tells all the same.
#if defined(__SANITIZE_ADDRESS__)
    const long limit = -1;
#else
    const long limit = 160;
#endif
    const ChildResult small = assemble(work, "small.png", {"ALONE.png"}, limit);
    ASSERT_EQ(small.exitCode, 0) << small.describe() << "\n" << small.err;
    const ChildResult r = assemble(work, "wide.png", names, limit);
    ASSERT_EQ(r.exitCode, 0) << r.describe() << "\n" << r.err;
    EXPECT_LT(r.peakRssKb - small.peakRssKb, 24 * 1024);
    // Every row of the picture, each tile's row in its place.
    vesper::PngRowReader reader;
    ASSERT_TRUE(reader.open((work / "wide.png").string(), &error, kWidth)) << error;
    EXPECT_EQ(reader.width(), kWidth);
    EXPECT_EQ(reader.height(), kHeight);
    EXPECT_EQ(reader.palette(), palette);
    std::vector<uint8_t> row(static_cast<std::size_t>(kWidth));
    int wrong = 0;
    for (int64_t y = 0; y < kHeight; ++y) {
        ASSERT_TRUE(reader.readRow(row.data(), &error)) << error;
        for (int64_t x = 0; x < kWidth; ++x)
            wrong += row[static_cast<std::size_t>(x)] !=
                     pixels[static_cast<std::size_t>(y * kTileWidth + x % kTileWidth)];
    }
    EXPECT_EQ(wrong, 0);
}
