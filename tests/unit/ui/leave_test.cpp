/*
 * Checks that leaving graphics restores a text screen with the adapter's row count, drops the
 * saved menu area and repaints the backdrop in its remembered colours. Each case builds its own
 * Video, host and Session, so nothing carries over.
 */
#include <gtest/gtest.h>

#include "ui/postrender.h"
#include "ui_fixture.h"

namespace vesper::testing {
namespace {

TEST(LeaveGraphics, MenuScreenRowsFollowTheAdapter) {
    struct Case {
        Adapter adapter;
        int graphicsMode;
        int rows;
    };
    for (Case c : {Case{Adapter::Vga, 19, 50}, Case{Adapter::Ega, 13, 43},
                   Case{Adapter::Cga, 4, 25}, Case{Adapter::Hercules, 8, 25}}) {
        SCOPED_TRACE(static_cast<int>(c.adapter));
        Video video{c.adapter};
        test::TestHost host;
        Pc pc{video, host, {}};
        Session session{pc};
        // Distinct colours in the last row prove that the repaint reads the backdrop and reaches
        // the adapter's full height.
        session.backdropCells.at(10, c.rows) = {12, 4};
        ASSERT_NE(video.setVideoMode(c.graphicsMode), 0);
        // Filled beforehand, so that finding it empty afterwards means leaveGraphics cleared it.
        session.menuSaveBuffer.assign(video.imageSize(0, 0, 250, 75), 1);

        leaveGraphics(session);
        EXPECT_TRUE(session.menuSaveBuffer.empty());
        EXPECT_FALSE(video.isGraphics());
        EXPECT_EQ(session.textRows, c.rows);
        EXPECT_EQ(video.textRows(), c.rows);
        EXPECT_EQ(video.cell(1, 2).ch, 223);
        const TextCell painted = video.cell(10, c.rows);
        EXPECT_EQ(painted.ch, 223);
        EXPECT_EQ(painted.fg, 12);
        EXPECT_EQ(painted.bg, 4);
        EXPECT_NE(video.cell(80, c.rows).ch, 223) << "the bottom-right cell is left alone";
    }
}

}  // namespace
}  // namespace vesper::testing
