// The batch render's progress display: a bar drawn in place only where the terminal
// understands cursor control; on a dumb terminal, plain lines without escape codes or
// carriage returns; nothing at all where the output is not a terminal.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vesper {
namespace {

TEST(Progress, StyleFollowsTheTerminal) {
    struct Case {
        bool terminal;
        const char* term;
        ProgressStyle style;
    };
    for (const Case& c :
         {Case{true, "xterm-256color", ProgressStyle::Bar}, Case{true, "linux", ProgressStyle::Bar},
          Case{true, "dumb", ProgressStyle::Plain}, Case{true, "", ProgressStyle::Plain},
          Case{true, nullptr, ProgressStyle::Plain}, Case{false, "xterm", ProgressStyle::None},
          Case{false, "dumb", ProgressStyle::None}}) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal " : "file ") +
                     (c.term ? c.term : "(no TERM)"));
        EXPECT_EQ(progressStyle(c.terminal, c.term), c.style);
    }
}

// What a display of `style` writes over a render of a million pixels that is reported
// at these moments, and then ends.
std::string shown(ProgressStyle style) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    EXPECT_NE(out, nullptr);
    ProgressDisplay display(out, style);
    const struct {
        double elapsed, fraction;
    } reports[] = {{1.0, 0.05}, {1.3, 0.15}, {1.6, 0.18}, {2.0, 0.46}, {3.0, 1.0}};
    for (const auto& r : reports) display.show(r.elapsed, r.fraction, 1'000'000);
    display.end();
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(Progress, DumbTerminalGetsPlainLinesAtEachTenth) {
    EXPECT_EQ(shown(ProgressStyle::Plain),
              " 10%  0.12 Mpixels/s  0:07 left\n"
              " 40%  0.23 Mpixels/s  0:02 left\n"
              " 90%  0.33 Mpixels/s  0:00 left\n");
}

TEST(Progress, BarIsDrawnInPlaceAndClearedAtTheEnd) {
    const std::string bar = shown(ProgressStyle::Bar);
    EXPECT_EQ(bar.rfind("\r[", 0), 0u) << bar;
    EXPECT_NE(bar.find("\r[#############.................]  46%"), std::string::npos) << bar;
    EXPECT_EQ(bar.find('\n'), std::string::npos) << bar;
    EXPECT_EQ(bar.substr(bar.size() - 4), "\r\033[K");
    EXPECT_EQ(shown(ProgressStyle::None), "");
}

// What a frame display of `style` writes over a movie of 200 frames reported at these
// moments, and then ends.
std::string framesShown(ProgressStyle style) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    EXPECT_NE(out, nullptr);
    FrameProgress display(out, style, 200);
    const struct {
        double elapsed;
        long done;
    } reports[] = {{0.3, 5}, {1.0, 30}, {1.1, 32}, {2.0, 70}, {2.5, 90}, {5.0, 200}};
    for (const auto& r : reports) display.show(r.done, r.elapsed);
    display.end();
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// Nothing in the first half second; then frames done of all, the rate and the time left
// at the rate so far, at each new tenth (plain) or in place (bar), which is cleared.
TEST(Progress, FramesOfAMovieAreCountedWithTheirRateAndTimeLeft) {
    EXPECT_EQ(framesShown(ProgressStyle::Plain),
              "30/200 frames  30.0 frames/s  0:06 left\n"
              "70/200 frames  35.0 frames/s  0:04 left\n"
              "90/200 frames  36.0 frames/s  0:03 left\n"
              "200/200 frames  40.0 frames/s  0:00 left\n");
    const std::string bar = framesShown(ProgressStyle::Bar);
    EXPECT_EQ(bar.rfind("\r[####..........................] 30/200 frames", 0), 0u) << bar;
    EXPECT_EQ(bar.find("32/200"), std::string::npos) << "shown again within a quarter second";
    EXPECT_NE(
        bar.find("\r[##########....................] 70/200 frames  35.0 frames/s  0:04 left"),
        std::string::npos)
        << bar;
    EXPECT_EQ(bar.find('\n'), std::string::npos) << bar;
    EXPECT_EQ(bar.substr(bar.size() - 4), "\r\033[K");
    EXPECT_EQ(framesShown(ProgressStyle::None), "");
}

}  // namespace
}  // namespace vesper
