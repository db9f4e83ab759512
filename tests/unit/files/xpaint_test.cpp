/*
 * Encodes screens as XPaint bytes and shows them again, checking the byte layout, the round trip
 * and the reading of damaged input. A picture is four signature bytes and the mode, three palette
 * bytes for each colour, then the pixels column by column from the left as pairs of colour and run
 * length, with two bytes of 255 closing each column. encode takes the palette from the Video
 * itself, and showXPaint sets the mode on the receiving Video, so a test can compare a second
 * Video with the first.
 */
#include "files/xpaint.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "palette/palette.h"

using namespace vesper;

namespace {

std::vector<uint8_t> encode(Video& v) {
    PaletteTable shown{};
    readPalette(v, shown);
    return encodeXPaint(v, shown);
}

// Offset of the first pixel byte for a mode with n colours.
std::size_t dataStart(int n) { return 5 + 3 * static_cast<std::size_t>(n); }

// Encoded runs are at most 128 pixels long, so the closing pair 255, 255 cannot be mistaken for a
// run of colour 255.
std::vector<uint8_t> column(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<uint8_t> out;
    for (auto [c, k] : runs) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(k));
    }
    out.push_back(255);
    out.push_back(255);
    return out;
}

void fill(Video& v, int colour) {
    v.setColor(colour);
    v.rectangle(3, 0, 0, v.width() - 1, v.height() - 1);
}

}  // namespace

TEST(XPaint, UniformScreensGiveRunsOf128AndTheRest) {
    struct Case {
        int mode;
        int colour;
        std::size_t size;
        std::vector<uint8_t> firstColumn;
    };
    // A column of 480 pixels is 3 * 128 + 96: four runs and the end mark, 10 bytes, so mode 18
    // gives 5 + 48 + 640 * 10 = 6453. A column of 200 is 128 + 72, which takes 6 bytes.
    for (const Case& c : {Case{18, 5, 6453, column({{5, 128}, {5, 128}, {5, 128}, {5, 96}})},
                          Case{13, 9, 5 + 48 + 320 * 6, column({{9, 128}, {9, 72}})},
                          // colour 255 is an ordinary run and does not end the column
                          Case{19, 255, 5 + 768 + 320 * 6, column({{255, 128}, {255, 72}})}}) {
        Video v;
        ASSERT_NE(v.setVideoMode(c.mode), 0);
        fill(v, c.colour);
        auto bytes = encode(v);
        ASSERT_EQ(bytes.size(), c.size) << c.mode;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5),
                  (std::vector<uint8_t>{'X', 'P', '3', '0', static_cast<uint8_t>(c.mode)}));
        std::size_t start = dataStart(v.numColors());
        EXPECT_EQ(
            std::vector<uint8_t>(bytes.begin() + static_cast<long>(start),
                                 bytes.begin() + static_cast<long>(start + c.firstColumn.size())),
            c.firstColumn);
        EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<long>(c.firstColumn.size()),
                                       bytes.end()),
                  c.firstColumn)
            << "every column alike, nothing after the last";

        Video back;
        ASSERT_EQ(showXPaint(bytes, back), 1);
        EXPECT_EQ(back.pixels(), v.pixels()) << c.mode;
    }
}

TEST(XPaint, PaletteBytesAreRedGreenBlueOfEachEntry) {
    Video v;
    v.setVideoMode(18);
    v.remapPalette(3, 10 + 256 * 20 + 65536 * 30);
    auto bytes = encode(v);
    // Entry 3 starts 3 * 3 = 9 bytes into the palette, which follows the 5 bytes of signature and
    // mode.
    EXPECT_EQ(bytes[5 + 9], 10);
    EXPECT_EQ(bytes[5 + 10], 20);
    EXPECT_EQ(bytes[5 + 11], 30);
}

TEST(XPaint, AlternatingPixelsGiveOneRunPerPixel) {
    Video v;
    ASSERT_NE(v.setVideoMode(4), 0);
    for (int x = 0; x < v.width(); ++x)
        for (int y = 0; y < v.height(); ++y) v.putPixel(x, y, (x + y) % 2 + 1);
    auto bytes = encode(v);
    // Each column has 200 runs of one pixel, 400 bytes, and 2 for the end mark: 17 + 320 * 402 =
    // 128657 bytes in all.
    ASSERT_EQ(bytes.size(), dataStart(4) + 320u * (2 * 200 + 2));
    std::size_t p = dataStart(4);
    for (int y = 0; y < 200; ++y, p += 2) {
        ASSERT_EQ(bytes[p], y % 2 + 1);
        ASSERT_EQ(bytes[p + 1], 1);
    }
    EXPECT_EQ(bytes[p], 255);
    EXPECT_EQ(bytes[p + 1], 255);
    Video back;
    showXPaint(bytes, back);
    EXPECT_EQ(back.pixels(), v.pixels());
}

TEST(XPaint, SaveThenLoadReproducesPixelsAndPalette) {
    std::mt19937 rng(7);
    for (int mode : {4, 8, 13, 14, 16, 18, 19}) {
        Video v(mode == 8 ? Adapter::Hercules : Adapter::Vga);
        ASSERT_NE(v.setVideoMode(mode), 0) << mode;
        // Blocks of random colours, so runs of every length occur.
        for (int x = 0; x < v.width(); ++x)
            for (int y = 0; y < v.height(); ++y)
                v.putPixel(x, y,
                           static_cast<int>((x / 7 * 31 + y / (1 + x % 200) * 17 + rng() % 2) %
                                            v.numColors()));
        if (mode != 8)
            for (int i = 1; i < v.numColors(); ++i)
                v.remapPalette(i, static_cast<ColourValue>(rng() % 64 + 256 * (rng() % 64) +
                                                           65536 * (rng() % 64)));
        Video back(v.adapter());
        // Starting in another mode shows that the load switches the screen; mode 8 is the
        // exception and starts in its own mode.
        back.setVideoMode(mode == 8 ? 8 : mode == 18 ? 13 : 18);  // some other screen first
        ASSERT_EQ(showXPaint(encode(v), back), 1) << mode;
        EXPECT_EQ(back.mode(), mode);
        EXPECT_EQ(back.pixels(), v.pixels()) << mode;
        for (int i = 0; i < v.numColors(); ++i)
            EXPECT_EQ(back.palette()[static_cast<std::size_t>(i)],
                      v.palette()[static_cast<std::size_t>(i)])
                << mode << " " << i;
    }
}

TEST(XPaint, PicturesAreRecognisedBySignatureAndMode) {
    auto file = [](std::vector<uint8_t> head) { return head; };
    EXPECT_TRUE(isXPaint(file({'X', 'P', '3', '0', 13})));
    // A wrong digit, lower case letters, a missing mode byte and an empty file come first, then
    // good signatures with mode numbers that must be refused; 3 and 7 are text modes.
    for (const auto& bad : {file({'X', 'P', '3', '1', 13}), file({'x', 'p', '3', '0', 13}),
                            file({'X', 'P', '3', '0'}), file({}), file({'X', 'P', '3', '0', 3}),
                            file({'X', 'P', '3', '0', 0}), file({'X', 'P', '3', '0', 255}),
                            file({'X', 'P', '3', '0', 7})})
        EXPECT_FALSE(isXPaint(bad));
}

TEST(XPaint, ModeTheAdapterCannotShowDrawsNothing) {
    Video source;
    source.setVideoMode(18);
    Video cga(Adapter::Cga);
    EXPECT_EQ(showXPaint(encode(source), cga), 0);
    EXPECT_FALSE(cga.isGraphics());
}

TEST(XPaint, DamagedFilesLoadWhatIsCompleteAndNeverMore) {
    Video v;
    v.setVideoMode(4);
    // The colours are 1 to 3, so a 0 on the loaded screen means that the pixel was not drawn. y /
    // 50 splits each column of 200 into four runs.
    for (int x = 0; x < v.width(); ++x)
        for (int y = 0; y < v.height(); ++y) v.putPixel(x, y, (x / 3 + y / 50) % 3 + 1);
    v.remapPalette(2, 7 + 256 * 8 + 65536 * 9);
    const auto good = encode(v);

    // Cut anywhere: whole columns before the cut come back, the rest stays 0.
    for (std::size_t len = 5; len <= good.size(); len += (len < 40 ? 1 : 97)) {
        // The cut moves by single bytes through the palette and the first columns, then by 97,
        // which puts it at a different place within the 10-byte column each time.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(len));
        Video back;
        ASSERT_EQ(showXPaint(cut, back), 1);
        if (len < dataStart(4)) continue;
        int wholeColumns =
            static_cast<int>((len - dataStart(4)) / (2 * 4 + 2));  // 4 runs of 50 a column
        for (int x = 0; x < wholeColumns && x < 320; ++x)
            ASSERT_EQ(back.getPixel(x, 199), v.getPixel(x, 199)) << len;
        // With 40 bytes, (40 - 17) / 10 = 2 columns are whole, column 2 may be partly drawn, and
        // column 3 must still be empty.
        if (wholeColumns + 1 < 320) {
            ASSERT_EQ(back.getPixel(wholeColumns + 1, 0), 0) << len;
        }
        ASSERT_EQ(back.palette()[2], v.palette()[2]);
    }

    // Garbage: runs of length 0, runs far below the screen, columns beyond its right
    // edge, palette bytes above 63. Nothing breaks and the screen keeps its size.
    std::vector<uint8_t> odd = {'X', 'P', '3', '0', 13};
    // With only the low six bits kept, 200 becomes 8, 255 becomes 63 and 65 becomes 1.
    for (int i = 0; i < 16; ++i) {
        odd.push_back(200);
        odd.push_back(255);
        odd.push_back(64 + 1);
    }
    // The two runs of length 0 draw nothing and the third colours rows 0 to 2, so the long run of
    // colour 6 starts at row 3 of the same column.
    for (int k : {0, 0, 3}) {
        odd.push_back(4);
        odd.push_back(static_cast<uint8_t>(k));
    }
    for (int i = 0; i < 3000; ++i) {  // one column 3000 * 128 pixels tall
        odd.push_back(6);
        odd.push_back(128);
    }
    for (int i = 0; i < 5000; ++i) {  // far more columns than the screen has
        odd.push_back(255);
        odd.push_back(255);
        odd.push_back(2);
        odd.push_back(200);
    }
    odd.push_back(9);  // half a pair
    Video back;
    ASSERT_EQ(showXPaint(odd, back), 1);
    EXPECT_EQ(back.width(), 320);
    EXPECT_EQ(back.palette()[0], 8u + 256 * 63 + 65536 * 1) << "only six bits of each component";
    EXPECT_EQ(back.getPixel(0, 0), 4);
    EXPECT_EQ(back.getPixel(0, 2), 4);
    EXPECT_EQ(back.getPixel(0, 3), 6);
    EXPECT_EQ(back.getPixel(0, 199), 6);
    EXPECT_EQ(back.getPixel(319, 199), 2);

    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> noise = {'X', 'P', '3', '0',
                                      static_cast<uint8_t>(round % 2 ? 19 : 16)};
        std::size_t n = rng() % 20000;
        for (std::size_t i = 0; i < n; ++i) noise.push_back(static_cast<uint8_t>(rng()));
        Video any;
        // A valid signature and mode are enough for a result of 1, even when the noise ends inside
        // the palette.
        EXPECT_EQ(showXPaint(noise, any), 1);
    }
}
