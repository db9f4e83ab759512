// The text screen: writing, wrapping, cells and mode switches.
#include <gtest/gtest.h>

#include "platform/screenshot.h"
#include "platform/video.h"

namespace vesper {
namespace {

// The tests drive a Video through its text calls and check the cells, the cursor and the current
// colours. Columns and rows count from 1. The writing calls share one cursor and one pair of
// colours, so each step depends on those before it. row gathers the 80 characters of one line, for
// comparing it whole.
std::string row(const Video& v, int y) {
    std::string s;
    for (int x = 1; x <= 80; ++x) s += static_cast<char>(v.cell(x, y).ch);
    return s;
}

TEST(TextScreen, WritingAdvancesAndWraps) {
    Video v;
    v.setVideoMode(kTextModeColour);
    v.textColor(14);
    v.textBackground(1);
    v.gotoXY(79, 3);
    v.writeText("abc");
    EXPECT_EQ(v.cell(79, 3).ch, 'a');
    EXPECT_EQ(v.cell(80, 3).ch, 'b');
    EXPECT_EQ(v.cell(1, 4).ch, 'c');
    EXPECT_EQ(v.cell(1, 4).fg, 14);
    EXPECT_EQ(v.cell(1, 4).bg, 1);
    EXPECT_EQ(v.whereX(), 2);
    EXPECT_EQ(v.whereY(), 4);
    // The d goes into column 2, where the wrapped c left the cursor, and then the line ends.
    v.writeLine("d");
    EXPECT_EQ(v.whereX(), 1);
    EXPECT_EQ(v.whereY(), 5);
    v.textColor(31);      // only 16 foreground colours
    v.textBackground(9);  // and 8 background colours
    // The excess drops off instead of being cut to the maximum: 31 - 16 = 15 and 9 - 8 = 1.
    EXPECT_EQ(v.textFg(), 15);
    EXPECT_EQ(v.textBg(), 1);
}

TEST(TextScreen, ScrollsOnlyPastTheLastCell) {
    Video v;
    v.setVideoMode(kTextModeColour);
    // A marker in the top row: it stays for as long as nothing has scrolled.
    v.putCell(1, 1, 'T', 7, 0);
    v.gotoXY(1, 25);
    v.writeText(std::string(79, 'x'));  // up to the bottom-right cell, not into it
    EXPECT_EQ(v.cell(1, 1).ch, 'T');
    EXPECT_EQ(v.whereX(), 80);
    v.putCell(80, 25, 'z', 7, 0);  // cells never scroll
    EXPECT_EQ(v.cell(1, 1).ch, 'T');
    v.gotoXY(80, 25);
    v.writeChar('y');  // writing the last cell moves past the end, as the console does
    EXPECT_EQ(v.cell(1, 1).ch, ' ');
    // The y was written in row 25 and moved up with the scroll; the cursor stays on the bottom
    // row.
    EXPECT_EQ(v.cell(80, 24).ch, 'y');
    EXPECT_EQ(v.whereY(), 25);
}

TEST(TextScreen, ClearAndModeSwitch) {
    Video v;
    v.setVideoMode(kTextModeFont8);
    v.textBackground(4);
    v.writeText("hello");
    v.clrScr();
    EXPECT_EQ(v.cell(1, 1).ch, ' ');
    // Clearing fills the screen with the current background, down to the last cell.
    EXPECT_EQ(v.cell(80, 50).bg, 4);
    EXPECT_EQ(v.whereX(), 1);
    v.writeText("again");
    v.setVideoMode(kTextModeColour);
    EXPECT_EQ(row(v, 1), std::string(80, ' '));
    EXPECT_EQ(v.whereX(), 1);
    // Graphics and back: the text mode starts clean.
    v.setVideoMode(13);
    EXPECT_TRUE(v.isGraphics());
    v.setVideoMode(kTextModeFont8);
    EXPECT_FALSE(v.isGraphics());
    // The width is that of the graphics surface, so a text mode has none.
    EXPECT_EQ(v.width(), 0);
}

TEST(TextScreen, PutCellAndOutOfRange) {
    Video v;
    v.setVideoMode(kTextModeColour);
    v.putCell(10, 2, 0xDB, 12, 3);
    EXPECT_EQ(v.cell(10, 2).ch, 0xDB);
    EXPECT_EQ(v.cell(10, 2).fg, 12);
    EXPECT_EQ(v.cell(10, 2).bg, 3);
    // putCell leaves the cursor just right of the cell it filled. The refused calls below must not
    // move it.
    EXPECT_EQ(v.whereX(), 11);
    auto before = v.cells();
    // One step outside the left, right and bottom edges.
    v.putCell(0, 1, 'x', 1, 1);
    v.putCell(81, 1, 'x', 1, 1);
    v.putCell(1, 26, 'x', 1, 1);
    EXPECT_EQ(v.cells(), before);
    EXPECT_EQ(v.cell(0, 0).ch, ' ');
    v.gotoXY(0, 99);  // ignored
    EXPECT_EQ(v.whereX(), 11);
}

TEST(TextScreen, RevisionGrowsOnVisibleChanges) {
    Video v;
    // The number is read again before each change, so that every kind of change has to raise it by
    // itself.
    uint64_t r = v.revision();
    v.writeChar('a');
    EXPECT_GT(v.revision(), r);
    r = v.revision();
    v.setVideoMode(13);
    EXPECT_GT(v.revision(), r);
    r = v.revision();
    v.setPixel(1, 1);
    EXPECT_GT(v.revision(), r);
}

TEST(TextScreen, Utf8Dump) {
    Video v;
    v.setVideoMode(kTextModeColour);
    v.putCell(1, 1, 0xC9, 7, 0);  // box corner
    v.putCell(2, 1, 0xDF, 7, 0);  // upper half block
    v.putCell(3, 1, 'A', 7, 0);
    v.putCell(4, 1, 0, 7, 0);  // shown as a blank
    std::string text = textScreenUtf8(v);
    // Eight bytes, not eight characters: three for each of the two box and block characters, then
    // the A and one blank.
    EXPECT_EQ(text.substr(0, 8), "\u2554\u2580A ");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    // Rows keep their trailing blanks: 80 characters each.
    std::string second = text.substr(text.find('\n') + 1, 81);
    EXPECT_EQ(second, std::string(80, ' ') + "\n");
    EXPECT_EQ(cp437ToUnicode(0xB0), U'\u2591');
    EXPECT_EQ(cp437ToUnicode(0xFE), U'\u25A0');
    EXPECT_EQ(cp437ToUnicode(0x01), U'\u263A');
}

}  // namespace
}  // namespace vesper
