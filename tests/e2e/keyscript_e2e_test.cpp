// Key scripts against the whole program: {after N} interrupts work at a reproducible
// point, plain keys wait for the program to block, and a run that outlives its script
// ends with 4. The text-mode render polls once after every cell it draws, which makes it
// a ruler for the polls.
#include <gtest/gtest.h>

#include <set>

#include "e2e.h"

namespace {

const std::string kTxtrender = "{Left}{Left}{Enter}";  // no mouse: Left, Left is Txtrender
const std::set<uint32_t> kBlack = {0x000000};

// Cell n (0-based) of the text render, row 2 onwards, 80 to a row.
std::set<uint32_t> cell(const e2e::Run& run, const std::string& shot, int n) {
    return e2e::cellColours(run, shot, n % 80 + 1, n / 80 + 2);
}

TEST(KeyScript, AfterNStopsTheRenderAtTheNPlusFirstPoll) {
    const e2e::Run full = e2e::runHeadless(kTxtrender + "{shot full}{Esc}");
    ASSERT_EQ(full.exitCode, 0) << full.err;
    for (int n : {0, 100, 250}) {
        const e2e::Run cut =
            e2e::runHeadless(kTxtrender + "{after " + std::to_string(n) + "}x{shot cut}{Esc}");
        ASSERT_EQ(cut.exitCode, 0) << cut.err;
        // N polls answered no, so N + 1 cells were drawn, exactly as in the full render.
        for (int k : {0, n / 2, n})
            EXPECT_EQ(cell(cut, "cut", k), cell(full, "full", k)) << n << " " << k;
        EXPECT_NE(cell(full, "full", n + 1), kBlack) << "choose a cell the render colours";
        EXPECT_EQ(cell(cut, "cut", n + 1), kBlack) << "the render went on past poll " << n + 1;
    }
}

TEST(KeyScript, PlainKeysDoNotInterruptWork) {
    // The x is typed only when the program next blocks, after the render: it then reaches
    // the bar, which ignores it, and Escape ends the program.
    const e2e::Run full = e2e::runHeadless(kTxtrender + "{shot full}{Esc}");
    const e2e::Run typed = e2e::runHeadless(kTxtrender + "x{shot done}{Esc}");
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    for (int k : {0, 500, 2000, 3900})
        EXPECT_EQ(cell(typed, "done", k), cell(full, "full", k)) << k;
}

TEST(KeyScript, CyclingWaitsForAKeyThatOnlyAReadWouldGet) {
    // Render (no mouse: Left x3 is Render), a key for the elapsed-time box, then "4"
    // cycles the palette until a key is waiting. A plain x is typed only at a blocking
    // read, so cycling would spin for ever: the run ends with 3 and says why.
    const std::string render = "{Left}{Left}{Left}{Enter}1{Space}";
    const e2e::Run stuck = e2e::runHeadless(render + "4x", e2e::withArgs({"--timeout", "5"}));
    EXPECT_EQ(stuck.exitCode, 3);
    EXPECT_NE(stuck.err.find("{after N}"), std::string::npos) << stuck.err;
    // With nothing left in the script the program waits for a key that never comes: 4.
    EXPECT_EQ(e2e::runHeadless(render + "4").exitCode, 4);
    // Typed while it polls, the key stops cycling and the run goes on.
    EXPECT_EQ(e2e::runHeadless(render + "4{after 30}x7{Esc}{Esc}").exitCode, 0);
}

TEST(KeyScript, ScriptRunningOutEndsWithFourAndTheScreenOfThatMoment) {
    const e2e::Run run = e2e::runHeadless("{Right}{shot last}");
    EXPECT_EQ(run.exitCode, 4) << run.err;
    ASSERT_TRUE(run.hasShot("last"));
    ASSERT_TRUE(run.hasShot("final"));
    EXPECT_EQ(run.text("final"), run.text("last"));
    EXPECT_TRUE(e2e::rowIs(run, "final", 3, "Param #1:", 2));  // the Numbers box is open
}

}  // namespace
