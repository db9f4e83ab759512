// The menu screen driven through the whole program: start-up, the bar, the boxes, the
// entry box, the render prompt with the mode check, and the ways out.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "e2e.h"

namespace {

using e2e::cp437;
using e2e::rowIs;

const std::string kFarewell = "       Thank you for using VESPERLYN!";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(MenuScreen, BarItemsEveryTenColumnsOnFiftyRows) {
    e2e::Run run = e2e::runHeadless("{shot menu}{Esc}");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(e2e::rowCount(run, "menu"), 50);
    const char* items[] = {"Numbers", "Fractal", "Mode",      "Outside",
                           "Inside",  "Render",  "Txtrender", "Load file"};
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(rowIs(run, "menu", 1, items[i], i * 10 + 1));
    EXPECT_TRUE(rowIs(run, "menu", 1, repeat(cp437(219), 3), 8));
    EXPECT_TRUE(rowIs(run, "menu", 2, repeat(cp437(223), 80)));  // the black backdrop
    EXPECT_TRUE(rowIs(run, "menu", 50, repeat(cp437(223), 79)));

    // Escape on the bar: the plain text screen with the farewell, also on stdout.
    EXPECT_TRUE(rowIs(run, "final", 3, kFarewell));
    EXPECT_NE(run.out.find(kFarewell + "\n"), std::string::npos) << run.out;
}

TEST(MenuScreen, MouseMakesFractalTheFirstItem) {
    e2e::Run run = e2e::runHeadless("{shot start}{Esc}", e2e::withArgs({"--mouse"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(rowIs(run, "start", 2, cp437(201) + repeat(cp437(205), 20) + cp437(187), 11));
    EXPECT_TRUE(rowIs(run, "start", 3, "Mandelbrot set", 12));
}

TEST(MenuScreen, JuliaSetsThenNumbersShowsItsParameters) {
    e2e::Run run = e2e::runHeadless("{Right}{Right}{Down}{Enter}{Left}{shot numbers}{Esc}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(rowIs(run, "numbers", 3, cp437(186) + "Param #1:0.00000000", 1));
    EXPECT_TRUE(rowIs(run, "numbers", 4, cp437(186) + "Param #2:1.00000000", 1));
    EXPECT_TRUE(rowIs(run, "numbers", 5, "left=-2.00000000", 2));
    EXPECT_TRUE(
        rowIs(run, "numbers", 9, "max iterations=     80" + repeat(" ", 7) + cp437(186), 2));
}

TEST(MenuScreen, OutsideBoxTogglesAndAsks) {
    // Decomposition on with 300 (clamped to 255), biomorph on, fill colour 9.
    e2e::Run run = e2e::runHeadless(
        "{Right}{Right}{Right}{Right}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}300{Enter}"
        "{Down}{Enter}{Up}{Up}{Enter}9{Enter}{shot outside}{Esc}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(e2e::screenMatches(run, "outside", "outside_box.txt"));
}

TEST(EntryBox, IterationLimitKeepsItsLowSixteenBits) {
    e2e::Run run = e2e::runHeadless(
        "{Right}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}40000{Enter}{shot numbers}{Esc}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(rowIs(run, "numbers", 9, "max iterations= -25536", 2));
}

TEST(EntryBox, MinusInsideARealStoresZero) {
    e2e::Run run =
        e2e::runHeadless("{Right}{Enter}5{Enter}{shot five}{Enter}1-2{Enter}{shot zero}{Esc}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(rowIs(run, "five", 3, "Param #1:5.00000000", 2));
    EXPECT_TRUE(rowIs(run, "zero", 3, "Param #1:0.00000000", 2));
}

TEST(EntryBox, EscapeKeepsTheValueAndTheBoxOpen) {
    e2e::Run run = e2e::runHeadless("{Right}{Enter}7.5{shot typing}{Esc}{shot after}{Esc}");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(rowIs(run, "typing", 15, cp437(201) + repeat(cp437(205), 34) + cp437(187), 5));
    EXPECT_TRUE(rowIs(run, "typing", 16, "Input First Parameter:", 6));
    EXPECT_TRUE(rowIs(run, "typing", 18, "7.5" + repeat(" ", 31) + cp437(186), 6));

    EXPECT_TRUE(rowIs(run, "after", 3, "Param #1:0.00000000", 2));
    EXPECT_TRUE(rowIs(run, "after", 2, cp437(201), 1)) << "the pull-down is still open";
    EXPECT_TRUE(rowIs(run, "after", 15, repeat(cp437(223), 36), 5)) << "the entry box is gone";
    EXPECT_NE(run.out.find(kFarewell), std::string::npos);
}

TEST(Adapters, EgaHasFortyThreeRowsAndSixteenColourDefault) {
    e2e::Run run = e2e::runHeadless("{Right}{Right}{Right}{shot mode}{Esc}",
                                    e2e::withArgs({"--adapter", "ega"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(e2e::rowCount(run, "mode"), 43);
    EXPECT_TRUE(rowIs(run, "mode", 5, "320x200x16", 22));
    // The current choice is the row in light blue.
    const std::set<uint32_t> marked = {e2e::textColour(9), e2e::textColour(7)};
    EXPECT_EQ(e2e::cellColours(run, "mode", 22, 5), marked);
    EXPECT_NE(e2e::cellColours(run, "mode", 22, 6), marked);
    EXPECT_TRUE(rowIs(run, "mode", 43, repeat(cp437(223), 79)));
}

// Mode box, "720x348x2", then Render; the prompt ignores "x" and takes "t".
const std::string kHerculesRender =
    "{Right}{Right}{Right}{Down}{Down}{Down}{Down}{Down}{Enter}{Right}{Right}{Right}{Enter}"
    "x{shot prompt}t{shot unsupported}";

TEST(RenderPrompt, ModeTheAdapterCannotShowIsReported) {
    e2e::Run run = e2e::runHeadless(kHerculesRender + "q{shot back}{Esc}");
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const std::string prompt = "1 pass, tesseral,guess or btrace(1/t/g/b):";
    EXPECT_EQ(e2e::rowCount(run, "prompt"), 25);
    EXPECT_TRUE(rowIs(run, "prompt", 1, prompt + repeat(" ", 80 - static_cast<int>(prompt.size()))))
        << "nothing is echoed";
    EXPECT_EQ(e2e::cellColours(run, "prompt", 1, 1), (std::set<uint32_t>{e2e::textColour(7), 0}))
        << "light grey on black";
    EXPECT_EQ(e2e::cellColours(run, "prompt", 80, 25), std::set<uint32_t>{0});

    // The first line continues the prompt's and wraps at column 80.
    const std::vector<std::string> screen = run.text("unsupported");
    ASSERT_GE(screen.size(), 4u);
    const std::string joined = e2e::columns(screen[0], 1, 80) + screen[1];
    EXPECT_EQ(joined.rfind(prompt + "The mode selected is not supported by your hardware.", 0), 0u)
        << joined;
    EXPECT_TRUE(rowIs(run, "unsupported", 3, "Please choose another mode and render again."));
    EXPECT_TRUE(rowIs(run, "unsupported", 4, "Press any key to continue..."));

    // A key goes back to the menus, drawn over that screen: Inside is current and open.
    EXPECT_TRUE(rowIs(run, "back", 1, "Inside", 41));
    EXPECT_TRUE(rowIs(run, "back", 2, cp437(201), 41));
    EXPECT_TRUE(rowIs(run, "back", 3, "Decomposition-128", 42));
    EXPECT_NE(run.out.find(kFarewell + "\n"), std::string::npos) << run.out;
}

TEST(RenderPrompt, EscapeAtPressAnyKeyEndsTheProgram) {
    e2e::Run run = e2e::runHeadless(kHerculesRender + "{Esc}");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(rowIs(run, "final", 3, kFarewell));
    EXPECT_NE(run.out.find(kFarewell), std::string::npos);
}

TEST(RenderPrompt, SupportedModeGoesToGraphicsAndBackToTheMenus) {
    // Default VGA mode; the picture comes (Enter closes its time box), "7" leaves the
    // post-render menu and the menus return with Inside open.
    e2e::Run run = e2e::runHeadless("{Left}{Left}{Left}{Enter}G{Enter}7{shot back}{Esc}");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(e2e::rowCount(run, "back"), 50);
    EXPECT_TRUE(rowIs(run, "back", 1, "Inside", 41));
    EXPECT_TRUE(rowIs(run, "back", 2, cp437(201), 41));
}

TEST(RenderPrompt, LoadedFileInAModeTheAdapterCannotShow) {
    // A tesseral parameter file of the start-up settings; the video mode is not stored
    // in it, so the Mode menu's 720x348x2 is what the loader tries.
    const std::string frc =
        "1\r\n80\r\nT\r\n0.000000000000000000\r\n0.000000000000000000\r\n"
        "-2.000000000000000000\r\n2.000000000000000000\r\n-2.000000000000000000\r\n"
        "2.000000000000000000\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n";
    e2e::RunOptions options;
    options.files = {{"A.FRC", frc}};
    e2e::Run run = e2e::runHeadless(
        "{Right}{Right}{Right}{Down}{Down}{Down}{Down}{Down}{Enter}"
        "{Right}{Right}{Right}{Right}{Right}{Enter}{shot browser}{Enter}{shot unsupported}"
        "q{shot back}{Esc}",
        options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(rowIs(run, "browser", 5, "1. A.FRC", 4));
    EXPECT_TRUE(
        rowIs(run, "unsupported", 1, "The mode selected is not supported by your hardware."));
    EXPECT_TRUE(rowIs(run, "unsupported", 3, "Press any key to continue..."));
    EXPECT_TRUE(rowIs(run, "back", 1, "Numbers"));
    EXPECT_NE(run.out.find(kFarewell), std::string::npos);
}

TEST(MainLoop, TxtrenderPictureStaysUnderTheBoxes) {
    // Txtrender, then the Inside box opened over the picture and closed again.
    e2e::Run run =
        e2e::runHeadless("{Left}{Left}{Enter}{shot txt}{Left}{shot box}{Right}{shot closed}{Esc}");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(rowIs(run, "txt", 1, "Render", 51));
    // A cell the Inside box covers: coloured by the picture, then the box, then the
    // picture again.
    const std::set<uint32_t> picture = e2e::cellColours(run, "txt", 45, 5);
    EXPECT_NE(picture, std::set<uint32_t>{0}) << "the text render left no picture";
    EXPECT_TRUE(rowIs(run, "box", 3, "Decomposition-128", 42));
    EXPECT_EQ(e2e::cellColours(run, "closed", 45, 5), picture);
}

TEST(MainLoop, EscapeInTheFileBrowserReturnsToTheMenus) {
    e2e::Run run = e2e::runHeadless("{Left}{Enter}{shot browser}{Esc}{shot back}{Esc}");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(rowIs(run, "browser", 4, cp437(201), 3));
    // Load file was chosen, so the item to its left is current now; the browser is gone.
    EXPECT_TRUE(rowIs(run, "back", 1, "Txtrender", 61));
    EXPECT_TRUE(rowIs(run, "back", 4, repeat(cp437(223), 80)));
    EXPECT_EQ(e2e::cellColours(run, "back", 61, 1), (std::set<uint32_t>{e2e::textColour(7), 0}));
}

TEST(StartUp, MissingFontEndsWithTwoLines) {
    e2e::Run run = e2e::runHeadless("{Esc}", e2e::withoutFont());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Font not found. Copy ROMAN.FON into current directory\nand restart program.\n");
    EXPECT_TRUE(rowIs(run, "final", 1, "VESPERLYN 1.0"));
    EXPECT_TRUE(rowIs(run, "final", 2, "Registering font..."));
    EXPECT_TRUE(rowIs(run, "final", 3, "Font not found. Copy ROMAN.FON into current directory"));
    EXPECT_TRUE(rowIs(run, "final", 4, "and restart program."));
}

}  // namespace
