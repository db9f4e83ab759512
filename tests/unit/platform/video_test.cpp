// Drawing primitives, modes and palettes of the virtual display.
#include "platform/video.h"

#include <gtest/gtest.h>

namespace vesper {
namespace {

// The tests set a mode, draw on a Video in memory and read back its pixels, palette and revision.
// Setting a mode gives the surface its size and clears it, and later calls use the colour,
// position and write mode the Video keeps, so the order of calls matters. countColour counts the
// pixels of one index over the whole surface, which shows that a shape was drawn in full, or
// undone in full, without listing its pixels.
int countColour(const Video& v, int colour) {
    int n = 0;
    for (uint8_t p : v.pixels()) n += p == colour;
    return n;
}

TEST(Modes, EachAdapterShowsOnlyItsOwnModes) {
    struct Case {
        Adapter adapter;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {Adapter::Vga, {4, 13, 14, 16, 18, 19}},
        {Adapter::Ega, {4, 13, 14, 16}},
        {Adapter::Cga, {4}},
        {Adapter::Hercules, {8}},
    };
    for (const auto& c : cases) {
        // Every mode that some adapter shows, then 5, 0 and 99, which none does.
        for (int mode : {4, 8, 13, 14, 16, 18, 19, 5, 0, 99}) {
            // A new Video for each mode, so a refusal is checked against the starting text screen
            // and not against a mode accepted earlier.
            Video v(c.adapter);
            // A mark in the text: a refused mode must leave it standing.
            v.putCell(1, 1, 'A', 7, 0);
            bool expected = std::find(c.shown.begin(), c.shown.end(), mode) != c.shown.end();
            int r = v.setVideoMode(mode);
            EXPECT_EQ(r != 0, expected) << int(c.adapter) << " mode " << mode;
            if (!expected) {  // refused: nothing changed
                EXPECT_FALSE(v.isGraphics());
                EXPECT_EQ(v.mode(), kTextModeColour);
                EXPECT_EQ(v.cell(1, 1).ch, 'A');
            }
        }
    }
}

TEST(Modes, SizesColoursAndConfig) {
    struct Case {
        int mode, w, h, colours, bits;
    };
    const Case cases[] = {{4, 320, 200, 4, 2},   {13, 320, 200, 16, 4}, {14, 640, 200, 16, 4},
                          {16, 640, 350, 16, 4}, {18, 640, 480, 16, 4}, {19, 320, 200, 256, 8}};
    for (const auto& c : cases) {
        Video v;
        ASSERT_NE(v.setVideoMode(c.mode), 0);
        VideoConfig cfg = v.config();
        EXPECT_EQ(cfg.pixelsAcross, c.w);
        EXPECT_EQ(cfg.pixelsDown, c.h);
        EXPECT_EQ(cfg.numColors, c.colours);
        EXPECT_EQ(cfg.bitsPerPixel, c.bits);
        EXPECT_EQ(cfg.mode, c.mode);
        // A Video made without an adapter is a VGA, reported as 8. The others report 2 for CGA, 4
        // for EGA and 32 for Hercules.
        EXPECT_EQ(cfg.adapter, 8);
        EXPECT_EQ(cfg.textColumns, 80);
        // Pixels take a byte each whatever the mode's bits per pixel: mode 4 has 2 bits but still
        // holds 64000 bytes.
        EXPECT_EQ(v.pixels().size(), std::size_t(c.w) * c.h);
    }
    Video herc(Adapter::Hercules);
    ASSERT_NE(herc.setVideoMode(8), 0);
    EXPECT_EQ(herc.config().pixelsAcross, 720);
    EXPECT_EQ(herc.config().pixelsDown, 348);
    EXPECT_EQ(herc.config().numColors, 2);
    EXPECT_EQ(herc.config().adapter, 32);
    EXPECT_EQ(Video(Adapter::Ega).config().adapter, 4);
    EXPECT_EQ(Video(Adapter::Cga).config().adapter, 2);
}

TEST(Modes, SettingAModeClearsToColourZero) {
    Video v;
    v.setVideoMode(13);
    v.setColor(5);
    // Control 3 fills the rectangle and 2 draws only its outline. Both corners are included, so 0
    // to 319 and 0 to 199 cover the screen.
    v.rectangle(3, 0, 0, 319, 199);
    ASSERT_EQ(countColour(v, 5), 320 * 200);
    // Setting the mode that is already on must clear too.
    v.setVideoMode(13);
    EXPECT_EQ(countColour(v, 0), 320 * 200);
}

TEST(Modes, TextRowsPerAdapter) {
    struct Case {
        Adapter adapter;
        int font8Rows;     // rows of mode 259
        int ask43, ask50;  // what setTextRows answers
    };
    // setTextRows answers with the rows it gives, or 0 when it refuses. An EGA asked for 50 gives
    // its 43. CGA and Hercules refuse both, yet still accept mode 259 and show it with 25 rows.
    const Case cases[] = {{Adapter::Vga, 50, 43, 50},
                          {Adapter::Ega, 43, 43, 43},
                          {Adapter::Cga, 25, 0, 0},
                          {Adapter::Hercules, 25, 0, 0}};
    for (const auto& c : cases) {
        Video v(c.adapter);
        ASSERT_NE(v.setVideoMode(kTextModeFont8), 0);
        EXPECT_EQ(v.textRows(), c.font8Rows);
        EXPECT_EQ(v.config().textRows, c.font8Rows);
        EXPECT_EQ(v.cells().size(), std::size_t(80 * c.font8Rows));
        EXPECT_EQ(v.setTextRows(43), c.ask43);
        EXPECT_EQ(v.setTextRows(50), c.ask50);
        // The colour text mode goes back to 25 rows, whatever was asked for before.
        v.setVideoMode(kTextModeColour);
        EXPECT_EQ(v.textRows(), 25);
    }
}

TEST(Modes, CustomSurface) {
    Video v;
    // The mode supplies the colours and the palette, the caller the size, which need not be one an
    // adapter has.
    ASSERT_NE(v.setCustomSurface(19, 1000, 3), 0);
    EXPECT_EQ(v.width(), 1000);
    EXPECT_EQ(v.height(), 3);
    EXPECT_EQ(v.numColors(), 256);
    EXPECT_EQ(v.palette(), defaultPalette(Adapter::Vga, 19));
    EXPECT_EQ(v.getPixel(999, 2), 0);
    EXPECT_EQ(v.getPixel(1000, 2), -1);
    // A side of zero, a negative one and one of 16385 are refused, across as well as down.
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {16385, 10}, {10, 16385}})
        EXPECT_EQ(v.setCustomSurface(19, w, h), 0) << w << "x" << h;
    EXPECT_EQ(v.width(), 1000);  // a refusal leaves the surface alone
    // The size is fine, but an EGA has no mode 19.
    EXPECT_EQ(Video(Adapter::Ega).setCustomSurface(19, 10, 10), 0);
}

TEST(Drawing, PixelsOffScreen) {
    Video v;
    v.setVideoMode(13);
    // A colour other than 0, so that a stray write would show on the cleared surface.
    v.setColor(3);
    auto before = v.pixels();
    // One step past each edge, then a point far from the screen.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {320, 0}, {0, 200}, {-100000, 100000}}) {
        v.setPixel(x, y);
        EXPECT_EQ(v.getPixel(x, y), -1);
    }
    EXPECT_EQ(v.pixels(), before);
    v.setPixel(319, 199);
    EXPECT_EQ(v.getPixel(319, 199), 3);
}

TEST(Drawing, ColourFolding) {
    struct Case {
        int mode, colour, stored;
    };
    // The sign is dropped first. A value above the highest colour then becomes its remainder by
    // that colour, plus 1: in mode 13, 16 gives 1 + 1 = 2 and 30 gives 0 + 1 = 1; in mode 19, 509
    // gives 254 + 1 = 255. So only 0 itself is stored as 0.
    const Case cases[] = {
        {13, 0, 0},     {13, 15, 15}, {13, 16, 2},    {13, 30, 1},
        {13, 31, 2},    {13, -5, 5},  {13, -16, 2},   {13, -32768, 9},  // 32768 mod 15 = 8
        {19, 255, 255}, {19, 256, 2}, {19, 509, 255}, {19, 510, 1},
        {4, 3, 3},      {4, 4, 2},    {4, -7, 2},
    };
    for (const auto& c : cases) {
        Video v;
        v.setVideoMode(c.mode);
        v.putPixel(1, 1, c.colour);
        EXPECT_EQ(v.getPixel(1, 1), c.stored) << "mode " << c.mode << " colour " << c.colour;
        // putPixel also makes the folded colour the current one.
        EXPECT_EQ(v.color(), c.stored);
    }
    Video h(Adapter::Hercules);
    h.setVideoMode(8);
    // With two colours the remainder is by 1 and so is 0, and adding 1 gives 1 for every value but
    // 0.
    for (int c : {1, 2, 7, -3, 32767, -32768}) {
        h.putPixel(0, 0, c);
        EXPECT_EQ(h.getPixel(0, 0), 1) << c;  // never folds onto 0
    }
}

// A column run plots exactly what putPixel down the column would: folded colours, rows
// and columns off the screen skipped, the current colour left at the run's last.
TEST(Drawing, ColumnRunsAreThePixelsOneByOne) {
    // Values that fit, values that fold and both ends of the 16-bit range; -32768 has no positive
    // counterpart in 16 bits, so its sign must be dropped in a wider type.
    const std::vector<int16_t> colours = {0, 15, 16, -5, -32768, 32767, 7, 300, 1, 2};
    const int n = static_cast<int>(colours.size());
    struct Case {
        int mode, x, y, count, direction = 1;
    };
    // n is 10. A run from row 190 ends exactly on the last row, one from -4 is cut at the top, and
    // one from -10 ends at -1, wholly off. With direction -1 the run climbs: from 204 it covers
    // 204 to 195 and is cut at the bottom, and from 210 it stops at 201, still off the screen.
    const Case cases[] = {
        {13, 5, 0, n},       {13, 319, 190, n},     {13, 0, -4, n},        {13, 7, -10, n},
        {13, 7, 200, n},     {13, -1, 3, n},        {13, 320, 3, n},       {13, 9, 195, 1},
        {19, 100, 50, n},    {4, 2, 196, n},        {13, 3, -32768, n},    {13, 3, 32767, n},
        {13, 5, 199, n, -1}, {13, 5, 5, n, -1},     {13, 5, 204, n, -1},   {13, 5, 210, n, -1},
        {13, 5, -1, n, -1},  {13, 319, 100, 1, -1}, {13, 3, 32767, n, -1}, {13, 3, -32768, n, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x << "," << c.y << ", "
                                        << c.count << " pixels, direction " << c.direction);
        Video run, each;
        run.setVideoMode(c.mode);
        each.setVideoMode(c.mode);
        // Both start from the same colour, which is not the run's last, so a difference in what
        // they leave behind shows even when nothing lands on the screen.
        run.setColor(4);
        each.setColor(4);
        const uint64_t revision = run.revision();
        run.putColumn(c.x, c.y, colours.data(), c.count, c.direction);
        for (int k = 0; k < c.count; ++k)
            each.putPixel(c.x, c.y + c.direction * k, colours[static_cast<std::size_t>(k)]);
        EXPECT_TRUE(run.pixels() == each.pixels());
        EXPECT_EQ(run.color(), each.color());
        // The top row of the run in either direction: climbing from row 5 with 10 pixels, it is 5
        // - 9 = -4.
        const int low = c.direction > 0 ? c.y : c.y - (c.count - 1);
        const bool anyOn = c.x >= 0 && c.x < run.width() && low + c.count > 0 && low < run.height();
        // A run with no pixel on the screen must leave the revision alone.
        EXPECT_EQ(run.revision() > revision, anyOn);
    }
}

TEST(Drawing, LinesIncludeBothEndsAndMoveThePosition) {
    Video v;
    v.setVideoMode(13);
    v.setColor(4);
    v.moveTo(10, 10);
    v.lineTo(20, 15);
    EXPECT_EQ(v.currentX(), 20);
    EXPECT_EQ(v.currentY(), 15);
    EXPECT_EQ(v.getPixel(10, 10), 4);
    EXPECT_EQ(v.getPixel(20, 15), 4);
    // Columns 10 to 20 with both ends counted make 11.
    EXPECT_EQ(countColour(v, 4), 11);  // one pixel per column of the major axis
    // A line of no length still draws its one point.
    v.line(5, 5, 5, 5);
    EXPECT_EQ(v.getPixel(5, 5), 4);
    v.line(-50, 100, 400, 100);  // clipped, drawn across
    for (int x = 0; x < 320; ++x) ASSERT_EQ(v.getPixel(x, 100), 4);
}

// Under Xor, drawing a shape twice restores what was there, provided each pixel is toggled once a
// pass. With 3 over 6, a pixel reads 5 after one pass and 6 after two, so a count back at 10000
// proves that both passes touched the same pixels.
TEST(Drawing, XorAppliesToLinesAndOutlinesOnly) {
    Video v;
    v.setVideoMode(13);
    v.setColor(6);
    v.rectangle(3, 0, 0, 99, 99);  // background of 6
    v.setWriteMode(WriteMode::Xor);
    v.setColor(3);
    v.rectangle(2, 10, 10, 30, 20);
    EXPECT_EQ(v.getPixel(10, 10), 6 ^ 3);  // corners toggled exactly once
    EXPECT_EQ(v.getPixel(30, 20), 6 ^ 3);
    EXPECT_EQ(v.getPixel(20, 15), 6);  // inside untouched
    v.rectangle(2, 30, 20, 10, 10);    // corners given the other way round
    EXPECT_EQ(countColour(v, 6), 100 * 100);
    // lineTo and line must choose the same pixels between the same ends, or the second would not
    // undo the first.
    v.moveTo(0, 50);
    v.lineTo(99, 60);
    v.line(0, 50, 99, 60);
    EXPECT_EQ(countColour(v, 6), 100 * 100);
    // Degenerate outlines: a single row, a single column, a single pixel.
    for (auto r : {std::array{40, 40, 60, 40}, {40, 40, 40, 60}, {40, 40, 40, 40}}) {
        // When the sides of an outline fall together, drawing each side in turn would toggle a
        // pixel twice and leave it unchanged. The check after this first pass catches that.
        v.rectangle(2, r[0], r[1], r[2], r[3]);
        EXPECT_EQ(v.getPixel(r[2], r[3]), 6 ^ 3);
        v.rectangle(2, r[0], r[1], r[2], r[3]);
        EXPECT_EQ(countColour(v, 6), 100 * 100);
    }
    // Fills and single pixels replace.
    v.rectangle(3, 0, 0, 4, 4);
    // Still in Xor mode, but the fill stores 3 itself, not 6 ^ 3 = 5.
    EXPECT_EQ(v.getPixel(2, 2), 3);
    v.putPixel(50, 50, 9);
    EXPECT_EQ(v.getPixel(50, 50), 9);
}

TEST(Drawing, FillClipsToTheScreen) {
    Video v;
    v.setVideoMode(4);
    v.setColor(2);
    v.rectangle(3, -1000000, -5, 1000000, 1);
    // Of rows -5 to 1 only 0 and 1 are on the screen, each filled across its 320 pixels.
    EXPECT_EQ(countColour(v, 2), 320 * 2);
}

TEST(Images, GetPutRoundTripAndClip) {
    Video v;
    v.setVideoMode(19);
    // The colour changes by 7 from column to column and by 3 from row to row, so an image put back
    // one pixel out of place does not match.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) v.putPixel(x, y, (x * 7 + y * 3) % 256);
    // A header of 4 bytes, then a byte a pixel with both corners included: 251 times 76. The
    // corners may come in either order.
    EXPECT_EQ(v.imageSize(0, 0, 250, 75), 4u + 251u * 76u);
    EXPECT_EQ(v.imageSize(250, 75, 0, 0), 4u + 251u * 76u);
    std::vector<uint8_t> saved;
    v.getImage(0, 0, 250, 75, saved);
    ASSERT_EQ(saved.size(), v.imageSize(0, 0, 250, 75));
    auto original = v.pixels();
    v.setColor(0);
    v.rectangle(3, 0, 0, 319, 199);
    v.putImage(0, 0, saved);
    for (int y = 0; y <= 75; ++y)
        for (int x = 0; x <= 250; ++x) ASSERT_EQ(v.getPixel(x, y), original[y * 320 + x]);
    EXPECT_EQ(v.getPixel(251, 0), 0);
    // Put partly off every edge: the part on the screen lands, nothing else.
    v.rectangle(3, 0, 0, 319, 199);
    // Only 120 columns and 50 rows fit from here, so the screen's last pixel is column 119, row 49
    // of the image.
    v.putImage(200, 150, saved);
    EXPECT_EQ(v.getPixel(319, 199), original[49 * 320 + 119]);
    // The image's first ten rows and columns fall off, and its pixel 10,10 lands in the corner.
    v.putImage(-10, -10, saved);
    EXPECT_EQ(v.getPixel(0, 0), original[10 * 320 + 10]);
    // A truncated buffer is ignored rather than read past its end.
    std::vector<uint8_t> shortBuffer(saved.begin(), saved.begin() + 100);
    auto before = v.pixels();
    // The header still promises 251 by 76 pixels, but only 96 bytes follow it. The empty buffer
    // after it has not even a header.
    v.putImage(0, 0, shortBuffer);
    v.putImage(0, 0, {});
    EXPECT_EQ(v.pixels(), before);
}

// A rectangle saved partly or wholly off the screen: the pixels on it, 0 for the rest.
TEST(Images, GetOffTheScreenReadsZero) {
    Video v;
    v.setVideoMode(19);
    // Colours run from 1 to 255 and never reach 0, so a 0 in the saved image can only stand for a
    // place off the screen.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) v.putPixel(x, y, 1 + (x * 7 + y * 3) % 255);
    // Cut at the left and top, at the right and bottom, at both sides, and at top and bottom; then
    // three wholly outside, the single corner pixel, and one with just its last pixel on the
    // screen.
    const int rects[][4] = {{-125, -32, 125, 33}, {300, 190, 340, 210}, {-5, 100, 400, 101},
                            {10, -40, 12, 250},   {-50, -50, -1, -1},   {320, 0, 330, 5},
                            {0, 200, 5, 210},     {319, 199, 319, 199}, {-3, -3, 0, 0}};
    for (const auto& r : rects) {
        std::vector<uint8_t> saved;
        v.getImage(r[0], r[1], r[2], r[3], saved);
        ASSERT_EQ(saved.size(), v.imageSize(r[0], r[1], r[2], r[3]));
        // Pixels start after the 4 bytes of header and go row by row, so k counts on across the
        // rows.
        std::size_t k = 4;
        for (int y = r[1]; y <= r[3]; ++y)
            for (int x = r[0]; x <= r[2]; ++x, ++k) {
                const int shown = v.getPixel(x, y);
                ASSERT_EQ(saved[k], shown < 0 ? 0 : shown)
                    << "rectangle " << r[0] << "," << r[1] << " " << r[2] << "," << r[3] << " at "
                    << x << "," << y;
            }
    }
}

TEST(Palette, PowerOnPalettes) {
    auto value = [](int r, int g, int b) { return ColourValue(r + 256 * g + 65536 * b); };
    PaletteTable p16 = defaultPalette(Adapter::Ega, 16);
    EXPECT_EQ(p16[0], 0u);
    EXPECT_EQ(p16[1], value(0, 0, 42));
    // Brown: the green is 21, half of the red, where a plain dark yellow would have 42.
    EXPECT_EQ(p16[6], value(42, 21, 0));
    EXPECT_EQ(p16[14], value(63, 63, 21));
    EXPECT_EQ(p16[15], value(63, 63, 63));
    // The table is longer than the mode's 16 colours, and the entries past them are zero.
    EXPECT_EQ(p16[16], 0u);
    PaletteTable p4 = defaultPalette(Adapter::Cga, 4);
    EXPECT_EQ(p4[1], value(0, 42, 42));
    EXPECT_EQ(p4[2], value(42, 0, 42));
    EXPECT_EQ(p4[3], value(42, 42, 42));
    PaletteTable p2 = defaultPalette(Adapter::Hercules, 8);
    EXPECT_EQ(p2[1], value(63, 63, 63));
    PaletteTable p256 = defaultPalette(Adapter::Vga, 19);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p256[i], p16[i]);
    EXPECT_EQ(p256[16], 0u);
    EXPECT_EQ(p256[31], value(63, 63, 63));
    // A ring has 24 entries, with its six main hues 4 apart. Groups of rings start 72 entries
    // apart, at 32, 104 and 176, and the last one ends at 247.
    EXPECT_EQ(p256[32], value(0, 0, 63));    // first ring starts at blue
    EXPECT_EQ(p256[36], value(63, 0, 63));   // magenta
    EXPECT_EQ(p256[40], value(63, 0, 0));    // red
    EXPECT_EQ(p256[44], value(63, 63, 0));   // yellow
    EXPECT_EQ(p256[48], value(0, 63, 0));    // green
    EXPECT_EQ(p256[52], value(0, 63, 63));   // cyan
    EXPECT_EQ(p256[55], value(0, 16, 63));   // ring closes before blue again
    EXPECT_EQ(p256[56], value(31, 31, 63));  // second ring, paler
    EXPECT_EQ(p256[104], value(0, 0, 28));   // darker rings follow
    EXPECT_EQ(p256[176], value(0, 0, 16));
    EXPECT_EQ(p256[247], value(11, 12, 16));
    for (int i = 248; i < 256; ++i) EXPECT_EQ(p256[i], 0u);
    Video v;
    v.setVideoMode(19);
    EXPECT_EQ(v.palette(), p256);
}

TEST(Palette, RemapReturnsPreviousAndAdaptersConvert) {
    Video vga;
    vga.setVideoMode(19);
    EXPECT_EQ(vga.remapPalette(200, 0x010203), defaultPalette(Adapter::Vga, 19)[200]);
    // The second call returns what the first one stored.
    EXPECT_EQ(vga.remapPalette(200, 0), 0x010203u);
    uint64_t rev = vga.revision();
    vga.remapPalette(1, 0x3F0000);
    EXPECT_GT(vga.revision(), rev);

    PaletteTable table{};
    // An EGA has four levels a channel, 0, 21, 42 and 63, and takes the nearest: 10 goes down to 0
    // and 11 up to 21, either side of 10.5, and 53 goes up to 63.
    table[1] = 10 + 256 * 11 + 65536 * 53;  // EGA: 0, 21, 63
    table[2] = 31 + 256 * 32 + 65536 * 0;   // EGA: 21 and 42 around the midpoints
    Video ega(Adapter::Ega);
    ega.setVideoMode(13);
    ega.remapAllPalette(table);
    EXPECT_EQ(ega.palette()[1], ColourValue(0 + 256 * 21 + 65536 * 63));
    EXPECT_EQ(ega.palette()[2], ColourValue(21 + 256 * 42 + 65536 * 0));

    // 40, 22, 2 is at most two steps a channel from brown, 42, 21, 0.
    table[1] = 40 + 256 * 22 + 65536 * 2;  // nearest CGA colour: brown
    Video cga(Adapter::Cga);
    cga.setVideoMode(4);
    cga.remapAllPalette(table);
    EXPECT_EQ(cga.palette()[1], ColourValue(42 + 256 * 21));

    // The same table on a VGA is kept as given, with no rounding.
    Video vga2;
    vga2.setVideoMode(13);
    vga2.remapAllPalette(table);
    EXPECT_EQ(vga2.palette()[1], table[1]);

    Video herc(Adapter::Hercules);
    herc.setVideoMode(8);
    PaletteTable before = herc.palette();
    // A Hercules answers with the white it shows but changes nothing, as the comparison with the
    // earlier palette proves.
    EXPECT_EQ(herc.remapPalette(1, 0), ColourValue(63 + 256 * 63 + 65536 * 63));
    herc.remapAllPalette(PaletteTable{});
    EXPECT_EQ(herc.palette(), before);
}

TEST(Palette, DacBlockLoadsAll256) {
    Video v;
    v.setVideoMode(13);
    uint8_t block[768];
    // Three bytes an entry, red, green and blue, kept within 0 to 63. Entry 21 starts at byte 63
    // and so gets 63, 0, 1.
    for (int i = 0; i < 768; ++i) block[i] = static_cast<uint8_t>(i % 64);
    v.loadDacBlock(block);
    // All 256 entries are loaded, though mode 13 draws with only 16 of them.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(v.palette()[i],
                  ColourValue(block[3 * i] + 256 * block[3 * i + 1] + 65536 * block[3 * i + 2]));
}

}  // namespace
}  // namespace vesper
