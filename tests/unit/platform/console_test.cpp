// Console output on a graphics screen and line input with echo.
#include <gtest/gtest.h>

#include <deque>

#include "platform/pc.h"
#include "platform/vgaglyphs.h"

namespace vesper {
namespace {

struct KeysHost : Host {
    std::deque<uint8_t> keys;
    bool keyPressed() override { return !keys.empty(); }
    uint8_t readKey() override {
        if (keys.empty()) throw SessionEnd{4};
        uint8_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void delayMs(int) override {}
    uint32_t tickCount() override { return 0; }
    int mouseReset() override { return 0; }
    uint64_t clockSeed() override { return 1; }
};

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

TEST(GraphicsConsole, ReadLineEchoesAndEdits) {
    Video v;
    v.setVideoMode(18);
    KeysHost host;
    Pc pc{v, host, {}};
    host.keys = {'S', 'P', 'X', 8, 0, 75, 27, 'I', 13};
    v.textColor(15);
    v.gotoXY(1, 2);
    uint8_t last = 0;
    EXPECT_EQ(pc.readLine(255, &last), "SPI");
    EXPECT_EQ(last, 13);
    EXPECT_EQ(v.whereX(), 1);
    EXPECT_EQ(v.whereY(), 3);
    // The X was rubbed out: the third cell now shows the I.
    int lit = 0;
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b) lit += v.getPixel(16 + b, 16 + r) == 15;
    int wantLit = 0;
    for (int r = 0; r < 16; ++r) wantLit += __builtin_popcount(kVgaGlyphs8x16['I'][r]);
    EXPECT_EQ(lit, wantLit);
    host.keys = {'a', 'b', 'c', 13};
    EXPECT_EQ(pc.readLine(2), "ab");  // characters past the limit are not taken
}

}  // namespace
}  // namespace vesper
