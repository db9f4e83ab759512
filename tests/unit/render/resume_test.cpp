// Interrupting a render with a key and resuming it: what each method stores, which keys it
// reads or leaves, when the elapsed-time box shows, and that the resumed picture is the
// uninterrupted one except where guessing keeps its phase-1 colours.
#include "render_rig.h"

namespace vesper::test {
namespace {

std::vector<uint8_t> uninterrupted(const FractalSettings& settings, char method) {
    Rig rig(kMode320x200x16.number, "{Enter}");
    rig.settings = settings;
    rig.render(method, true);
    return rig.screen();
}

long countDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    long n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST(Resume, SinglePassStopsAtThePixelAndEvaluatesItAgain) {
    const FractalSettings view = viewWithoutSymmetry(3);
    Rig rig(kMode320x200x16.number, "{after 1000}x {Enter}");
    rig.settings = view;
    rig.render('1', true);
    // Polls follow pixels, so the 1001st poll comes after pixel 1000 (column 5, row 0).
    EXPECT_EQ(rig.state.resumeX, 5);
    EXPECT_EQ(rig.state.resumeY, 0);
    EXPECT_EQ(rig.lastKey, 'x');
    EXPECT_FALSE(rig.state.renderFinished);
    EXPECT_EQ(rig.host.reads, 1);  // the interrupting key only: no box
    EXPECT_EQ(rig.evaluated.size(), 1001u);

    rig.evaluated.clear();
    rig.render('1', false);
    ASSERT_FALSE(rig.evaluated.empty());
    EXPECT_EQ(rig.evaluated.front(), std::make_pair(5, 0));
    EXPECT_EQ(rig.evaluated.size(), 320u * 200u - 1000u);
    EXPECT_TRUE(rig.state.renderFinished);
    EXPECT_EQ(rig.lastKey, 13);  // the box's key
    EXPECT_EQ(rig.screen(), uninterrupted(view, '1'));
}

TEST(Resume, TesseralDrainsEveryWaitingKeyAndFindsItsWayFromTheScreen) {
    const FractalSettings view = viewWithoutSymmetry(1);
    const auto whole = uninterrupted(view, 'T');
    for (int polls : {0, 5, 40, 200}) {
        SCOPED_TRACE(testing::Message() << "after " << polls);
        Rig rig(kMode320x200x16.number,
                "{after " + std::to_string(polls) + "}a {after 0}b {Enter}");
        rig.settings = view;
        rig.render('T', true);
        EXPECT_FALSE(rig.state.renderFinished);
        EXPECT_EQ(rig.lastKey, 'b');
        EXPECT_FALSE(rig.pc.keyPressed());
        EXPECT_EQ(rig.host.reads, 2);
        EXPECT_NE(rig.screen(), whole);
        rig.render('T', false);
        EXPECT_TRUE(rig.state.renderFinished);
        EXPECT_EQ(rig.host.reads, 3);
        EXPECT_EQ(rig.screen(), whole);
    }
}

TEST(Resume, BoundaryTraceResumesByScanningAgain) {
    const FractalSettings view = viewWithoutSymmetry(2);
    const auto whole = uninterrupted(view, 'B');
    Rig rig(kMode320x200x16.number, "{after 3000}q {Enter}");
    rig.settings = view;
    rig.render('B', true);
    // The scan polls once per pixel, so the key is seen at scan pixel 3000.
    EXPECT_EQ(rig.state.resumeY, 3000 / 320);
    EXPECT_EQ(rig.state.resumeX, 3000 % 320);
    EXPECT_EQ(rig.lastKey, 'q');
    EXPECT_FALSE(rig.state.renderFinished);
    const std::size_t before = rig.evaluated.size();
    rig.render('B', false);
    EXPECT_TRUE(rig.state.renderFinished);
    EXPECT_EQ(rig.screen(), whole);
    // Nothing was evaluated twice.
    std::set<std::pair<int, int>> unique(rig.evaluated.begin(), rig.evaluated.end());
    EXPECT_EQ(unique.size(), rig.evaluated.size());
    EXPECT_GT(rig.evaluated.size(), before);
}

// Guessing leaves its key waiting. Phase-1 colours survive a resume: pixels that hold a
// colour are never overwritten, so refinement after a resume changes only pixels of 0.
TEST(Resume, GuessingKeepsPhaseOneColoursAndLeavesTheKeyWaiting) {
    const FractalSettings view = viewWithoutSymmetry(1);
    const auto whole = uninterrupted(view, 'G');

    // Phase 1 polls once per step, at rows 2, 6, ..., 198: 50 polls. A key on the last
    // one leaves the phase-1 picture.
    Rig phaseOne(kMode320x200x16.number, "{after 49}k {Enter}");
    phaseOne.settings = view;
    phaseOne.render('G', true);
    EXPECT_TRUE(phaseOne.state.guessPhaseOne);
    EXPECT_EQ(phaseOne.state.resumeY, 198);
    EXPECT_FALSE(phaseOne.state.renderFinished);
    EXPECT_TRUE(phaseOne.pc.keyPressed());  // still waiting
    EXPECT_EQ(phaseOne.host.reads, 0);
    const auto coarse = phaseOne.screen();
    EXPECT_GT(countDiff(coarse, whole), 0);
    phaseOne.pc.readKey();
    const std::size_t before = phaseOne.evaluated.size();
    phaseOne.render('G', false);
    EXPECT_TRUE(phaseOne.state.renderFinished);
    // The resume enters at the keyboard test: the interrupted step (coarse row 200) is
    // not done again, and phase 2 runs from the top.
    ASSERT_GT(phaseOne.evaluated.size(), before);
    for (std::size_t i = before; i < phaseOne.evaluated.size(); ++i)
        ASSERT_LT(phaseOne.evaluated[i].second, 200);
    const auto resumed = phaseOne.screen();
    // (A pixel the engine colours 0 looks uncomputed and may still be refined.)
    for (std::size_t i = 0; i < resumed.size(); ++i) {
        if (coarse[i] != 0) {
            ASSERT_EQ(resumed[i], coarse[i]) << "pixel " << i;
        }
    }

    // Interrupted in phase 2: the rows refined before the key equal the full render, the
    // rows after it keep their phase-1 colours.
    Rig phaseTwo(kMode320x200x16.number, "{after 79}k {Enter}");
    phaseTwo.settings = view;
    phaseTwo.render('G', true);
    EXPECT_FALSE(phaseTwo.state.guessPhaseOne);
    EXPECT_EQ(phaseTwo.state.resumeY, 60);  // poll 80 follows the 30th row of blocks
    phaseTwo.pc.readKey();
    phaseTwo.render('G', false);
    EXPECT_TRUE(phaseTwo.state.renderFinished);
    const auto split = phaseTwo.screen();
    for (std::size_t i = 0; i < split.size(); ++i) {
        if (i < 60u * 320u) {
            ASSERT_EQ(split[i], whole[i]) << "pixel " << i;
        } else if (coarse[i] != 0) {
            ASSERT_EQ(split[i], coarse[i]) << "pixel " << i;
        }
    }
}

TEST(Resume, GuessingStoppedAfterItsLastRowFinishesWithoutEvaluating) {
    // 50 polls in phase 1 and 100 in phase 2; the key comes with the very last one.
    Rig rig(kMode320x200x16.number, "{after 149}k {Enter}");
    rig.settings = viewWithoutSymmetry(1);
    rig.render('G', true);
    EXPECT_FALSE(rig.state.renderFinished);
    EXPECT_EQ(rig.state.resumeY, 200);
    rig.pc.readKey();
    const auto picture = rig.screen();
    const std::size_t before = rig.evaluated.size();
    rig.render('G', false);
    EXPECT_TRUE(rig.state.renderFinished);
    EXPECT_EQ(rig.evaluated.size(), before);
    EXPECT_EQ(rig.screen(), picture);
}

// Under an outside method out of range a pixel takes the previous pixel's colour, so the
// order of evaluation shows: colours computed ahead must not leave the engine's last
// colour beyond the pixel where a pass stopped, and a resumed single pass or trace must
// still equal the uninterrupted one. (Tesseral evaluates an edge of pixels coloured 0
// again on a resume, and guessing keeps its phase-1 colours, so theirs may differ.)
TEST(Resume, PictureThatDependsOnTheOrderOfEvaluation) {
    FractalSettings view = viewWithoutSymmetry(1);
    view.outsideMethod = 9;
    view.insideMethod = 3;
    for (char method : {'1', 'T', 'G', 'B'}) {
        SCOPED_TRACE(method);
        const auto whole = uninterrupted(view, method);
        // Stop the single pass on a pixel whose colour differs from its column's last, so
        // that a column computed ahead would leave the engine another last colour.
        long after = 30;
        if (method == '1') {
            for (long i = 100 * 200; i < 320 * 200; ++i) {
                const std::size_t x = static_cast<std::size_t>(i / 200),
                                  y = static_cast<std::size_t>(i % 200);
                if (y < 199 && whole[y * 320 + x] != whole[199 * 320 + x]) {
                    after = i;
                    break;
                }
            }
        }
        if (method == 'B') after = 30000;
        Rig rig(kMode320x200x16.number, "{after " + std::to_string(after) + "}a {Enter}{Enter}");
        rig.settings = view;
        rig.render(method, true);
        ASSERT_FALSE(rig.state.renderFinished);
        ASSERT_FALSE(rig.evaluated.empty());
        const auto [lx, ly] = rig.evaluated.back();
        EXPECT_EQ(rig.engine.lastColour(), rig.at(lx, ly));
        if (method == 'G') rig.pc.readKey();
        rig.render(method, false);
        EXPECT_TRUE(rig.state.renderFinished);
        if (method == '1' || method == 'B') {
            EXPECT_EQ(rig.screen(), whole);
        }
    }
}

// When the box shows after a symmetric render whose regions were interrupted.
TEST(Resume, BoxAfterInterruptedRegions) {
    struct Case {
        char method;
        const char* keys;
        bool finished;
        long reads;  // keys read, the box's included
    };
    // Mandelbrot in 320x200 with the axis near row 50: the first region has rows 0..50,
    // the second rows 100..199.
    const std::vector<Case> cases = {
        {'1', "{after 10}a {Enter}", true, 2},  // first region stopped, second completes
        {'B', "{after 10}a {Enter}", true, 2},
        {'G', "{after 2}a {Enter}", false, 0},  // the waiting key stops every region
        {'T', "{after 3}a {Enter}", true, 2},   // first region stopped, second completes
    };
    FractalSettings mandelbrot;
    applyTypeDefaults(mandelbrot);
    mandelbrot.viewTop = -0.5;
    mandelbrot.viewBottom = 1.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.keys);
        Rig rig(kMode320x200x16.number, c.keys);
        rig.settings = mandelbrot;
        rig.render(c.method, true);
        EXPECT_EQ(rig.state.renderFinished, c.finished);
        EXPECT_EQ(rig.host.reads, c.reads);
    }

    // Tesseral with its last region stopped: no box, whatever the first region did.
    Rig whole(kMode320x200x16.number, "{Enter}");
    whole.settings = mandelbrot;
    whole.render('T', true);
    const long polls = whole.host.polls;  // the last five fall in the second region
    Rig rig(kMode320x200x16.number, "{after " + std::to_string(polls - 5) + "}a {Enter}");
    rig.settings = whole.settings;
    rig.render('T', true);
    EXPECT_FALSE(rig.state.renderFinished);
    EXPECT_EQ(rig.host.reads, 1);
    EXPECT_EQ(rig.lastKey, 'a');
}

}  // namespace
}  // namespace vesper::test
