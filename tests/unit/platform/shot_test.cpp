// Screen shots: graphics as indexed PNG read back, text as UTF-8 plus its picture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/pngio.h"
#include "platform/screenshot.h"
#include "platform/video.h"

namespace vesper {
namespace {

// The shot tests draw on a Video in memory, write it to the tests' temporary folder and read the
// file back, so that the writers and readers are checked against the Video's own pixels, palette
// and cells. Two others skip the files and look at the pixels renderScreen returns, and the last
// two give the writers and readers what they must refuse. slurp returns a file's bytes unchanged,
// opened in binary so that line ends and UTF-8 sequences compare exactly as written.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Shots, GraphicsShotIsIndexedWithTheDisplayedPalette) {
    struct Case {
        Adapter adapter;
        int mode;
        std::size_t entries;
    };
    for (const Case& c : {Case{Adapter::Vga, 19, 256}, Case{Adapter::Vga, 13, 16},
                          Case{Adapter::Cga, 4, 4}, Case{Adapter::Hercules, 8, 2}}) {
        Video v(c.adapter);
        ASSERT_NE(v.setVideoMode(c.mode), 0);
        // One pixel in each column, on a diagonal that wraps at the bottom. Every width here is at
        // least the number of colours, so each index of the mode is drawn at least once.
        for (int x = 0; x < v.width(); ++x) v.putPixel(x, x % v.height(), x % v.numColors());
        // Red is in the low byte, then green, then blue, each 0 to 63: here 1, 32 and 63. Adapters
        // other than VGA may keep another value, so the loop below takes its expected colours from
        // v.palette() and not from this number.
        v.remapPalette(1, 1 + 256 * 32 + 65536 * 63);
        const std::string base = ::testing::TempDir() + "shot" + std::to_string(c.mode);
        std::string error;
        ASSERT_TRUE(writeShot(v, base, &error)) << error;
        auto png = readIndexedPng(base + ".png", &error);
        ASSERT_TRUE(png) << error;
        EXPECT_EQ(png->width, v.width());
        EXPECT_EQ(png->height, v.height());
        EXPECT_EQ(png->pixels, v.pixels());
        ASSERT_EQ(png->palette.size(), c.entries);
        for (std::size_t i = 0; i < c.entries; ++i) {
            ColourValue p = v.palette()[i];
            // Adding 31, about half of 63, rounds to the nearest: 32 becomes (8160 + 31) / 63 =
            // 130, which is 0x82.
            auto to8 = [](uint32_t c6) { return (c6 * 255 + 31) / 63; };
            // The order of the channels turns round: red is lowest in a ColourValue but highest in
            // the PNG's palette entry.
            uint32_t want = to8(p & 63) << 16 | to8((p >> 8) & 63) << 8 | to8((p >> 16) & 63);
            ASSERT_EQ(png->palette[i], want) << "mode " << c.mode << " entry " << i;
        }
        if (c.adapter == Adapter::Vga) {
            EXPECT_EQ(png->palette[1], 0x0482FFu);  // 1, 32, 63 scaled and rounded
        }
    }
}

TEST(Shots, AnIndexAboveTheModesColoursAnywhereGivesTheShotEveryEntry) {
    // 707 pixels: whole blocks of the scan and a few after them. No index too high, the
    // mode's 16 entries; one anywhere (first, inside a block, among the last), all 256.
    for (int at : {-1, 0, 350, 703, 704, 706}) {
        Video v(Adapter::Vga);
        ASSERT_NE(v.setCustomSurface(18, 101, 7), 0);
        // The colours run from 15 down to 0 and start over, so the mode's highest allowed index is
        // present from the first pixel and must not by itself bring in the 256 entries.
        for (int i = 0; i < 707; ++i) v.putPixel(i % 101, i / 101, 15 - i % 16);
        // A 1 by 1 image: four bytes of header, then the pixel. putPixel would fold 200 into the
        // mode's colours, while putImage stores it as it is. Pixel 350 is column 47 of row 3.
        if (at >= 0) v.putImage(at % 101, at / 101, {1, 0, 1, 0, 200});
        const std::string path = ::testing::TempDir() + "high.png";
        std::string error;
        ASSERT_TRUE(writeGraphicsPng(v, path, &error)) << error;
        auto png = readIndexedPng(path, &error);
        ASSERT_TRUE(png) << error;
        EXPECT_EQ(png->palette.size(), at >= 0 ? 256u : 16u) << "index 200 at " << at;
        EXPECT_EQ(png->pixels, v.pixels());
    }
}

TEST(Shots, TextShotWritesUtf8AndAPicture) {
    Video v;
    v.setVideoMode(kTextModeFont8);
    v.textColor(15);
    v.textBackground(1);
    v.gotoXY(1, 1);
    v.writeText("Numbers");
    // The last cell of the 80 by 50 screen, so the picture's final pixel belongs to it. putCell
    // can fill it without scrolling the text above.
    v.putCell(80, 50, 0xDB, 14, 0);
    const std::string base = ::testing::TempDir() + "textshot";
    std::string error;
    ASSERT_TRUE(writeShot(v, base, &error)) << error;
    std::string text = slurp(base + ".txt");
    EXPECT_EQ(text, textScreenUtf8(v));
    EXPECT_EQ(text.substr(0, 8), "Numbers ");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
    auto png = readRgbPng(base + ".png", &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->width, 640);
    EXPECT_EQ(png->height, 400);  // 8x8 cells for 50 rows
    // The full block in the last cell is yellow; the blank cell left of it is black.
    EXPECT_EQ(png->pixels.back(), 0xFFFF55u);
    // Bottom line, x 630: the last cell starts at x 632, so this is still its left neighbour.
    EXPECT_EQ(png->pixels[399 * 640 + 630], 0u);
    // "N" on blue: the cell has both colours.
    bool fg = false, bg = false;
    // The first cell covers x and y from 0 to 7. Blue 42 of 63 scales to 0xAA.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            fg |= png->pixels[y * 640 + x] == 0xFFFFFFu;
            bg |= png->pixels[y * 640 + x] == 0x0000AAu;
        }
    EXPECT_TRUE(fg && bg);
}

// 25 rows of 16 lines make the same 400 as 50 rows of 8. An EGA has 43 rows of 8 lines, so its
// picture is 344 high.
TEST(Shots, TwentyFiveRowsUseTallCells) {
    Video v;
    v.setVideoMode(kTextModeColour);
    RgbImage img = renderScreen(v);
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 400);
    Video ega(Adapter::Ega);
    ega.setVideoMode(kTextModeFont8);
    EXPECT_EQ(renderScreen(ega).height, 43 * 8);
}

TEST(Shots, EveryCodeHasAGlyph) {
    // Box drawing, blocks and shades must not come out blank; letters differ.
    Video v;
    v.setVideoMode(kTextModeColour);
    // Codes lie 80 to a row in order, and cells count from 1: 0xDB, 219, goes to column 60 of row
    // 3.
    for (int c = 0; c < 256; ++c) v.putCell(1 + c % 80, 1 + c / 80, static_cast<uint8_t>(c), 15, 0);
    RgbImage img = renderScreen(v);
    // Counts the pixels of a code's 8 by 16 cell that are not black. This works because every cell
    // was put on background 0.
    auto lit = [&](int code) {
        int n = 0, cx = (code % 80) * 8, cy = (code / 80) * 16;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) n += img.pixels[(cy + y) * 640 + cx + x] != 0;
        return n;
    };
    for (int code :
         {0xB0, 0xB1, 0xB2, 0xB3, 0xBA, 0xBB, 0xC4, 0xC9, 0xCD, 0xDB, 0xDC, 0xDF, int('A')})
        EXPECT_GT(lit(code), 0) << code;
    // A full block lights its whole cell, 8 times 16 pixels.
    EXPECT_EQ(lit(0xDB), 128);
    EXPECT_EQ(lit(' '), 0);
    EXPECT_EQ(lit(0), 0);
}

TEST(Shots, WriteFailureIsReported) {
    Video v;
    v.setVideoMode(13);
    std::string error;
    EXPECT_FALSE(writeShot(v, "/nonexistent-dir/x", &error));
    // The message must name the file that could not be written, with its ending, and not just the
    // base name passed in.
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

TEST(Png, ReaderRefusesWhatIsNotAnIndexedPng) {
    const std::string dir = ::testing::TempDir();
    std::string error;
    EXPECT_FALSE(readIndexedPng(dir + "missing.png", &error));
    // The signature is right and only what follows is not, so a reader that checks no more than
    // the first eight bytes would fail here. The unnamed stream closes at the end of the
    // statement, before the file is read.
    std::ofstream(dir + "junk.png") << "\x89PNG\r\n\x1a\nnot really";
    EXPECT_FALSE(readIndexedPng(dir + "junk.png", &error));
    EXPECT_FALSE(error.empty());
    // A sound PNG of the wrong kind: the indexed reader must refuse it, and the RGB reader must
    // still take it.
    ASSERT_TRUE(writeRgbPng(dir + "rgb.png", 2, 1, {0x102030, 0xFFFFFF}, &error));
    EXPECT_FALSE(readIndexedPng(dir + "rgb.png", &error));
    auto rgb = readRgbPng(dir + "rgb.png", &error);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->pixels, (std::vector<uint32_t>{0x102030, 0xFFFFFF}));
    // A truncated indexed file is refused, not half-read.
    IndexedPng img{64, 64, std::vector<uint8_t>(64 * 64, 1), {0, 0xFFFFFF}};
    for (std::size_t i = 0; i < img.pixels.size(); i += 7) img.pixels[i] = 0;
    ASSERT_TRUE(writeIndexedPng(dir + "ok.png", img, &error));
    std::string bytes;
    {
        std::ifstream in(dir + "ok.png", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(dir + "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_FALSE(readIndexedPng(dir + "cut.png", &error));
    // The writer checks its input.
    img.pixels[5] = 2;
    // The palette has two entries, so index 2 is the first one outside it.
    EXPECT_FALSE(writeIndexedPng(dir + "bad.png", img, &error));
}

}  // namespace
}  // namespace vesper
