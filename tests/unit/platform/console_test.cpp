// Console output on a graphics screen.
#include <gtest/gtest.h>

#include <array>

#include "platform/pc.h"
#include "platform/vgaglyphs.h"

namespace vesper {
namespace {

// The 8x8 cell at text column x, row y of a 200-line screen as glyph rows.
std::array<uint8_t, 8> cellBits(const Video& v, int x, int y, int fg) {
    std::array<uint8_t, 8> rows{};
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
            if (v.getPixel((x - 1) * 8 + b, (y - 1) * 8 + r) == fg) rows[r] |= 0x80 >> b;
    return rows;
}

TEST(GraphicsConsole, CharactersAreDrawnInCells) {
    Video v;
    v.setVideoMode(13);
    v.setColor(9);
    v.rectangle(3, 0, 0, 319, 199);
    v.textColor(14);
    v.gotoXY(3, 2);
    v.writeText("Hi");
    auto h = cellBits(v, 3, 2, 14);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(h[r], kVgaGlyphs8x8['H'][r]) << r;
    EXPECT_EQ(v.getPixel(16, 8 + 7), 0);  // the cell's background is colour 0
    EXPECT_EQ(v.getPixel(15, 8), 9);      // the cell before is untouched
    EXPECT_EQ(v.whereX(), 5);
    // 40 columns on a 320-pixel screen; the last row does not scroll.
    v.gotoXY(40, 25);
    v.writeText("ab");
    EXPECT_EQ(v.whereX(), 2);
    EXPECT_EQ(v.whereY(), 25);
    EXPECT_EQ(v.cell(1, 1).ch, ' ');  // the text screen is left alone
}

}  // namespace
}  // namespace vesper
