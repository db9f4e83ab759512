/*
 * Renders a fractal on the text screen and checks single cells of the result. Each test fills the
 * screen with 'x', runs textModeRender through rig.text() and reads the cells back, so an 'x' that
 * remains marks a cell the render did not touch. The render also has to put its colours into
 * rig.backdrop, which is checked beside the screen.
 */
#include <gtest/gtest.h>

#include "rig.h"

using namespace vesper;
using namespace vesper::test;

namespace {

// The menu screen before the render: every cell 'x', so untouched cells show.
void menuScreen(Rig& rig, int mode) {
    rig.video.setVideoMode(mode);
    const int rows = rig.video.textRows();
    for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= 80; ++x) rig.video.putCell(x, y, 'x', 3, 5);
}

}  // namespace

TEST(TextRender, EachCellShowsTwoPixelsAndTheBottomRightIsNeverWritten) {
    for (int mode : {kTextModeColour, kTextModeFont8}) {
        Rig rig;
        menuScreen(rig, mode);
        const int rows = rig.video.textRows();
        ASSERT_EQ(rows, mode == kTextModeColour ? 25 : 50);
        rig.settings.fractalType = 2;
        applyTypeDefaults(rig.settings);
        rig.settings.param1 = -0.75;
        rig.settings.param2 = 0.1;
        // Colour 9 lies outside the render's 0 to 6, so finding it again shows that this corner of
        // the backdrop was not written.
        rig.backdrop.at(80, rows) = {9, 9};
        TextRenderEnv env = rig.text();
        textModeRender(env);
        EXPECT_EQ(rig.screenWidth, 80);
        EXPECT_EQ(rig.screenHeight, 2 * rows + 1);

        // A second engine with the same size, colours and method works out the expected pixels; it
        // gets a copy of the settings, so preparing it cannot change the rig's own.
        Engine reference;
        FractalSettings s = rig.settings;
        reference.prepareRender(s, 80, 2 * rows + 1, 7, '1');
        int colours = 0;
        bool seen[7] = {};
        for (int r = 2; r <= rows; ++r) {
            for (int c = 1; c <= 80; ++c) {
                const TextCell& cell = rig.video.cell(c, r);
                if (c == 80 && r == rows) {
                    EXPECT_EQ(cell.ch, 'x');
                    EXPECT_EQ(rig.backdrop.at(c, r).fg, 9);
                    continue;
                }
                int16_t fg =
                    reference.evaluatePixel(static_cast<int16_t>(c), static_cast<int16_t>(2 * r));
                int16_t bg = reference.evaluatePixel(static_cast<int16_t>(c),
                                                     static_cast<int16_t>(2 * r + 1));
                // 223 is the upper half block of the PC character set: the foreground colours the
                // upper pixel and the background the lower one.
                ASSERT_EQ(cell.ch, 223);
                ASSERT_EQ(cell.fg, fg) << c << "," << r;
                ASSERT_EQ(cell.bg, bg) << c << "," << r;
                ASSERT_EQ(rig.backdrop.at(c, r).fg, fg);
                ASSERT_EQ(rig.backdrop.at(c, r).bg, bg);
                seen[fg] = seen[bg] = true;
            }
        }
        for (bool b : seen) colours += b;
        EXPECT_GT(colours, 3) << "a picture, not a flat screen";
        EXPECT_EQ(cells(rig.video, 1), std::string(80, 'x')) << "the menu bar row is left alone";
    }
}

TEST(TextRender, FillColourAboveSixIsBroughtIntoTheSevenColours) {
    Rig rig;
    menuScreen(rig, kTextModeColour);
    rig.settings.outsideMethod = 6;
    rig.settings.outsideFillColor = 9;
    rig.settings.viewLeft = 10;  // far outside the set: every pixel escapes
    rig.settings.viewRight = 12;
    TextRenderEnv env = rig.text();
    textModeRender(env);
    // One upper and one lower pixel are checked; fill colour 9 has to show as 4 in both.
    EXPECT_EQ(rig.video.cell(1, 2).fg, 4);
    EXPECT_EQ(rig.video.cell(40, 20).bg, 4);
}

TEST(TextRender, AKeyStopsAfterTheCellItFollows) {
    Rig rig;
    menuScreen(rig, kTextModeColour);
    rig.host.add(key('q', 0));  // seen at the first poll, after the first cell
    TextRenderEnv env = rig.text();
    textModeRender(env);
    EXPECT_EQ(rig.lastKey, 'q');
    EXPECT_TRUE(rig.host.exhausted()) << "the key is consumed";
    EXPECT_EQ(rig.video.cell(1, 2).ch, 223);
    EXPECT_EQ(rig.video.cell(2, 2).ch, 'x');
    EXPECT_EQ(rig.backdrop.at(2, 2).fg, 0) << "cells not reached keep their backdrop";
}
