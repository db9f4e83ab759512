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

}  // namespace
}  // namespace vesper
