#include "ui/menus.h"

#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace vesper::testing {
namespace {

using Menus = MenuScreen;

// Inner text of the box row y: columns x1 + 1 .. x2 - 1 at key read n.
#define EXPECT_ROW(n, x1, x2, y, expected)                         \
    do {                                                           \
        std::string want = (expected);                             \
        want.resize(static_cast<std::size_t>((x2) - (x1)-1), ' '); \
        EXPECT_EQ(text((x1) + 1, (y), (x2) - (x1)-1, (n)), want);  \
    } while (0)

TEST_F(Menus, BarLayoutAndNumbersValues) {
    session.mainMenuSelection = 1;
    host.type("{Esc}");
    menuBar(session);
    EXPECT_EQ(session.lastKey, 27);
    EXPECT_EQ(session.mainMenuSelection, 0);

    std::string bar = row(1, 0);
    const char* items[] = {"Numbers", "Fractal", "Mode",      "Outside",
                           "Inside",  "Render",  "Txtrender", "Load file"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bar.substr(static_cast<std::size_t>(i * 10), std::string(items[i]).size()),
                  items[i]);
    }
    EXPECT_EQ(bar[79], static_cast<char>(219)) << "the rest of the bar is a light grey block";
    EXPECT_EQ(cellAt(1, 1, 0).fg, 7);  // current item: light grey on black
    EXPECT_EQ(cellAt(1, 1, 0).bg, 0);
    EXPECT_EQ(cellAt(11, 1, 0).fg, 0);  // the others: black on light grey
    EXPECT_EQ(cellAt(11, 1, 0).bg, 7);

    EXPECT_ROW(0, 1, 31, 3, "Param #1:0.00000000");
    EXPECT_ROW(0, 1, 31, 4, "Param #2:0.00000000");
    EXPECT_ROW(0, 1, 31, 5, "left=-2.00000000");
    EXPECT_ROW(0, 1, 31, 8, "bottom=2.00000000");
    EXPECT_ROW(0, 1, 31, 9, "max iterations=     80");
    EXPECT_EQ(cellAt(1, 10, 0).ch, 200);
    EXPECT_EQ(cellAt(31, 10, 0).ch, 188);
}

TEST_F(Menus, BoxesWidenToTheirLongestEntry) {
    struct Box {
        int16_t item;
        int x1, y1, x2, y2;  // the frame as drawn
        const char* lastRow;
    };
    const Box boxes[] = {
        {1, 1, 2, 31, 10, "max iterations=     80"},
        {2, 11, 2, 32, 12, "Attractor Basin"},
        {3, 21, 2, 34, 10, "640x480x16"},
        {4, 31, 2, 49, 11, "Biomorph-NO"},  // eight rows: "Quit" is never shown
        {5, 41, 2, 61, 10, "Epsilon Star Cross"},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.item);
        screens.clear();
        session.mainMenuSelection = b.item;
        host.type("{Esc}");
        menuBar(session);
        EXPECT_EQ(cellAt(b.x1, b.y1, 0).ch, 201);
        EXPECT_EQ(cellAt(b.x2, b.y1, 0).ch, 187);
        EXPECT_EQ(cellAt(b.x1, b.y2, 0).ch, 200);
        EXPECT_EQ(cellAt(b.x2, b.y2, 0).ch, 188);
        EXPECT_NE(cellAt(b.x2 + 1, b.y1, 0).ch, 205);
        EXPECT_ROW(0, b.x1, b.x2, b.y2 - 1, b.lastRow);
        // Closing repaints the whole box, frame included, from the backdrop.
        EXPECT_EQ(video.cell(b.x1, b.y1).ch, 223);
        EXPECT_EQ(video.cell(b.x2, b.y2).ch, 223);
    }
}

TEST_F(Menus, RowColoursMarkHighlightAndChoice) {
    session.settings.fractalType = 3;
    session.mainMenuSelection = 2;
    host.type("{Down}{Down}{Esc}");
    menuBar(session);
    // Read 0: highlight on row 1, choice row 3 light blue on grey.
    EXPECT_EQ(cellAt(12, 3, 0).fg, 7);
    EXPECT_EQ(cellAt(12, 3, 0).bg, 0);
    EXPECT_EQ(cellAt(12, 5, 0).fg, 9);
    EXPECT_EQ(cellAt(12, 5, 0).bg, 7);
    EXPECT_EQ(cellAt(12, 4, 0).fg, 0);
    // After two Downs (reads 0..3 were the keys' two codes each): light blue on black.
    EXPECT_EQ(cellAt(12, 5, 4).fg, 9);
    EXPECT_EQ(cellAt(12, 5, 4).bg, 0);
    EXPECT_EQ(cellAt(31, 5, 4).bg, 0) << "the highlight spans the inner width";
}

TEST_F(Menus, UpDownStopAtTheEndsAndOnlyAsArrows) {
    session.mainMenuSelection = 3;  // Mode: seven rows
    host.type("{Up}H{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}P{Enter}{Esc}");
    menuBar(session);
    EXPECT_EQ(session.settings.videoModeIndex, 7);
    screens.clear();
    session.mainMenuSelection = 3;
    host.type("{Up}H{Enter}{Esc}");  // "H" (72) typed as a character is no Up
    menuBar(session);
    EXPECT_EQ(session.settings.videoModeIndex, 1);
}

TEST_F(Menus, LeftRightWrapAndKMActAsArrows) {
    // No current item: Left wraps to Load file, then Right to Numbers, whose box opens.
    session.mainMenuSelection = 0;
    host.type("{Left}{Right}K{Esc}");
    menuBar(session);
    EXPECT_EQ(cellAt(71, 1, 2).bg, 0) << "Load file is current";
    EXPECT_NE(cellAt(1, 2, 2).ch, 201) << "no box is open on Load file";
    EXPECT_EQ(cellAt(1, 2, 4).ch, 201) << "Numbers box opened at once";
    // "K" closed Numbers and wrapped back to Load file; Escape then lowers it by one.
    EXPECT_EQ(cellAt(71, 1, 5).bg, 0);
    EXPECT_EQ(session.mainMenuSelection, 7);

    screens.clear();
    session.mainMenuSelection = 5;
    host.type("M{Esc}");  // "M" on Inside goes right to Render: no box there
    menuBar(session);
    EXPECT_EQ(cellAt(51, 1, 1).bg, 0);
    EXPECT_EQ(session.mainMenuSelection, 5);
}

TEST_F(Menus, EnterOnRenderTxtrenderLoadFileReturnsDispatchCode) {
    struct Case {
        int16_t item;
        int16_t code;
    };
    for (Case c : {Case{6, 5}, Case{7, 6}, Case{8, 7}}) {
        session.mainMenuSelection = c.item;
        host.type("{Enter}");
        menuBar(session);
        EXPECT_EQ(session.mainMenuSelection, c.code);
        EXPECT_EQ(session.lastKey, 13);
    }
    // Enter with no item current does nothing; the bar goes on.
    session.mainMenuSelection = 0;
    host.type("{Enter}{Esc}");
    menuBar(session);
    EXPECT_EQ(session.mainMenuSelection, -1);
}

TEST_F(Menus, FractalChoiceAppliesDefaultsAndShowsInNumbers) {
    session.settings.maxIterations = 300;
    session.mainMenuSelection = 2;
    host.type("{Down}{Enter}{Left}{Esc}");
    menuBar(session);
    EXPECT_EQ(session.settings.fractalType, 2);
    EXPECT_EQ(session.settings.maxIterations, 300);
    const int numbers = reads() - 1;  // Numbers box as Escape was read
    EXPECT_ROW(numbers, 1, 31, 3, "Param #1:0.00000000");
    EXPECT_ROW(numbers, 1, 31, 4, "Param #2:1.00000000");
    EXPECT_ROW(numbers, 1, 31, 9, "max iterations=    300");
}

TEST_F(Menus, NumbersEntryStoresAndEscapeKeepsBoxOpen) {
    session.mainMenuSelection = 1;
    host.type("{Down}{Down}{Down}{Down}{Down}{Down}{Enter}40000{Enter}");  // max iterations
    host.type("{Up}{Up}{Up}{Up}{Up}{Enter}1-2{Enter}");                    // Param #2
    host.type("{Up}{Enter}77{Esc}");                                       // Param #1 kept
    host.type("{Esc}");
    session.settings.param1 = 0.25;
    session.settings.param2 = 3;
    menuBar(session);
    EXPECT_EQ(session.settings.maxIterations, -25536);
    EXPECT_EQ(session.settings.param2, 0);
    EXPECT_EQ(session.settings.param1, 0.25);
    EXPECT_EQ(session.lastKey, 27);

    const int last = reads() - 1;  // the box is still open after the entry's Escape
    EXPECT_ROW(last, 1, 31, 3, "Param #1:0.25000000");
    EXPECT_ROW(last, 1, 31, 4, "Param #2:0.00000000");
    EXPECT_ROW(last, 1, 31, 9, "max iterations= -25536");
    EXPECT_EQ(cellAt(5, 15, last).ch, 223) << "the entry box is gone";
}

TEST_F(Menus, OutsideRowsToggleAndAsk) {
    session.mainMenuSelection = 4;
    host.type("{Down}{Down}{Down}{Down}{Down}{Down}{Enter}128{Enter}");  // decomposition on
    host.type("{Down}{Enter}");                                          // biomorph on
    host.type("{Up}{Up}{Enter}5{Enter}");                                // fill colour 5
    host.type("{Esc}");
    menuBar(session);
    const int last = reads() - 1;
    EXPECT_ROW(last, 31, 49, 8, "Fill with color 5");
    EXPECT_ROW(last, 31, 49, 9, "Decomposition-128");
    EXPECT_ROW(last, 31, 49, 10, "Biomorph-YES");
    EXPECT_EQ(session.settings.outsideMethod, 6);
    EXPECT_TRUE(session.settings.outsideDecomposition);

    // Row 7 again turns decomposition off without asking; the method stays.
    screens.clear();
    session.mainMenuSelection = 4;
    host.type("{Down}{Down}{Down}{Down}{Down}{Down}{Enter}{Esc}");
    menuBar(session);
    EXPECT_FALSE(session.settings.outsideDecomposition);
    EXPECT_ROW(reads() - 1, 31, 49, 9, "Decomposition-NO");
    EXPECT_EQ(session.settings.outsideMethod, 6);
}

TEST_F(Menus, InsideRowsSetMethodEvenAfterEscapedEntry) {
    session.mainMenuSelection = 5;
    host.type("{Enter}999{Enter}");                     // division clamped to 255, method 1
    host.type("{Down}{Down}{Down}{Down}{Enter}{Esc}");  // fill colour entry escaped: method 5
    host.type("{Esc}");
    menuBar(session);
    EXPECT_EQ(session.settings.insideDecompDivision, 255);
    EXPECT_EQ(session.settings.insideMethod, 5);
    EXPECT_EQ(session.settings.insideFillColor, 0);
    EXPECT_ROW(reads() - 1, 41, 61, 3, "Decomposition-255");
}

TEST_F(Menus, ValuesTooWideForTheirBoxAreWrittenWhole) {
    session.settings.param1 = -1e20;
    session.settings.viewLeft = 1e300;  // a loaded file may hold anything
    EXPECT_EQ(menuRowValue(session, 1, 1), "-100000000000000000000.00000000");
    EXPECT_EQ(menuRowValue(session, 1, 3).size(), 301u + 9u);
    session.mainMenuSelection = 1;
    host.type("{Esc}");
    menuBar(session);
    EXPECT_EQ(text(2, 3, 40, 0), "Param #1:-100000000000000000000.00000000");
}

TEST_F(Menus, ClosingRepaintsTheRememberedBackdrop) {
    for (auto& pair : session.backdropCells.pairs) pair = {4, 1};
    session.mainMenuSelection = 2;
    host.type("{Esc}");
    menuBar(session);
    const TextCell c = video.cell(20, 7);
    EXPECT_EQ(c.ch, 223);
    EXPECT_EQ(c.fg, 4);
    EXPECT_EQ(c.bg, 1);
}

// The mouse: a press on a bar item opens its box, on a row acts as Enter there, outside
// the box closes it and the bar waits for the next key or press; none ends the menus.
TEST_F(Menus, PressesOpenBoxesActOnRowsAndCloseOutside) {
    session.mainMenuSelection = 0;  // no item: the bar waits
    host.type("{click 15 1}{move 1 1}{click 13 4}{click 60 30}{rclick 12 1}{Esc}");
    menuBar(session);
    EXPECT_EQ(session.lastKey, 27);
    // A click is a press and a release, each a read: presses at reads 0, 3, 5 and 7.
    ASSERT_EQ(reads(), 10);
    EXPECT_NE(cellAt(11, 2, 0).ch, 201) << "no box before the press";
    EXPECT_EQ(cellAt(11, 2, 1).ch, 201) << "Fractal's box opened";
    EXPECT_EQ(cellAt(11, 1, 1).bg, 0) << "and its item is current";
    EXPECT_EQ(cellAt(12, 3, 3).bg, 0) << "a move does nothing: row 1 is still highlighted";
    EXPECT_EQ(session.settings.fractalType, 2) << "row 2 chosen as Enter chooses it";
    EXPECT_EQ(cellAt(12, 4, 4).bg, 0) << "and highlighted";
    EXPECT_EQ(cellAt(11, 2, 6).ch, 223) << "closed by the press outside";
    EXPECT_EQ(cellAt(11, 1, 6).bg, 0) << "the bar keeps its item";
    EXPECT_EQ(cellAt(11, 2, 9).ch, 223) << "a right press opens nothing";
    EXPECT_EQ(session.mainMenuSelection, 1) << "Escape leaves as ever";
}

TEST_F(Menus, AWaitingBarReopensItsBoxAndAPressChoosesRender) {
    session.mainMenuSelection = 1;
    // Right to Fractal (a press after it must not act as a second Right), Julia sets, back
    // to Numbers with a press on the bar; row 3 asks for the left edge; outside closes the
    // box, Enter opens it again, and Render on the bar is chosen as Enter on it would be.
    host.type(
        "{Right}{click 13 4}{click 2 1}{click 4 5}1.5{Enter}{click 70 40}{Enter}{click 57 1}");
    menuBar(session);
    EXPECT_EQ(session.settings.fractalType, 2);
    EXPECT_EQ(session.settings.viewLeft, 1.5);
    EXPECT_EQ(session.mainMenuSelection, 5);
    EXPECT_NE(session.lastKey, 27);
    EXPECT_EQ(cellAt(1, 2, reads() - 1).ch, 201) << "Numbers open again before the last press";
    EXPECT_EQ(video.cell(1, 2).ch, 223) << "and closed by it";
}

TEST(CellPainters, FillSkipsBottomRightCell) {
    Video video{Adapter::Vga};
    video.setVideoMode(kTextModeFont8);
    ASSERT_EQ(video.setTextRows(50), 50);
    BackdropCells backdrop;
    backdrop.at(79, 50) = {2, 3};
    fillCells(video, backdrop, 50, 1, 2, 80, 50, 223);
    EXPECT_EQ(video.cell(79, 50).ch, 223);
    EXPECT_EQ(video.cell(79, 50).fg, 2);
    EXPECT_EQ(video.cell(79, 50).bg, 3);
    EXPECT_NE(video.cell(80, 50).ch, 223);
    EXPECT_EQ(video.cell(80, 49).ch, 223);
}

}  // namespace
}  // namespace vesper::testing
