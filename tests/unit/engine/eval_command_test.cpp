// The eval command: its output lines, option order, and refusals of bad arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "engine/engine.h"

namespace vesper {
namespace {

struct EvalRun {
    int code;
    std::string out;
    std::string err;
};

EvalRun eval(std::vector<std::string> args) {
    args.insert(args.begin(), "eval");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = runEvalCommand(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    EvalRun r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

TEST(EvalCommand, DefaultsAreTheStartUpSettingsIn640x480x16) {
    EvalRun r = eval({"0", "0", "320", "240", "639", "480"});
    ASSERT_EQ(r.code, 0) << r.err;
    FractalSettings s;
    Engine e;
    e.prepareRender(s, 639, 479, 16, '1');
    std::string expected;
    for (auto [x, y] : {std::pair{0, 0}, {320, 240}, {639, 480}}) {
        PixelResult p = e.evaluatePixelDetailed(static_cast<int16_t>(x), static_cast<int16_t>(y));
        expected += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(p.colour) +
                    " " + std::to_string(p.count) + "\n";
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.out.substr(0, 8), "0 0 2 2\n");  // the corner (-2, -2) escapes at once
}

TEST(EvalCommand, TypeDefaultsComeBeforeTheOtherOptions) {
    // Julia's defaults set param1 0; a --p1 given before --type still wins.
    EvalRun before =
        eval({"--p1", "-0.8", "--type", "2", "--p2", "0.156", "100", "200", "300", "240"});
    EvalRun after =
        eval({"--type", "2", "--p2", "0.156", "--p1", "-0.8", "100", "200", "300", "240"});
    EvalRun defaults = eval({"--type", "2", "100", "200", "300", "240"});
    ASSERT_EQ(before.code, 0) << before.err;
    EXPECT_EQ(before.out, after.out);
    EXPECT_NE(before.out, defaults.out);
    // Type 1 after its defaults: the centre of the main body is inside, colour 1.
    EXPECT_EQ(eval({"--type", "1", "320", "240"}).out, "320 240 1 80\n");
}

TEST(EvalCommand, OptionsReachTheEngine) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--window", "-2", "2", "0", "1", "--size", "5", "3", "0", "0"}, "0 0 2 2\n"},
        {{"--window", "-2", "2", "0", "1", "--size", "5", "3", "--iter", "1", "0", "0"},
         "0 0 0 2\n"},
        {{"--iter", "0", "--inside-fill", "9", "100", "100"}, "100 100 9 1\n"},
        {{"--window", "0", "1", "0", "1", "--method", "B", "0", "0"}, "0 0 1 80\n"},
        {{"--window", "0", "1", "0", "1", "--method", "g", "0", "0"}, "0 0 0 80\n"},
        {{"--window", "-2", "2", "0", "1", "--size", "5", "3", "--outside", "6", "--outside-fill",
          "4", "--decomp", "128", "0", "0"},
         "0 0 6 2\n"},  // 4 XOR sector 16 of the final point (2, 0) = 20, fitted to 6
        {{"--colours", "2", "--outside", "2", "0", "0"}, "0 0 1 2\n"},  // 2 + 9 = 11 -> 1
    };
    for (const Case& c : cases) {
        EvalRun r = eval(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
}

TEST(EvalCommand, BadArgumentsExitTwoWithAMessage) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"5"},
        {"640", "0"},
        {"0", "481"},
        {"-1", "0"},
        {"--size", "1", "5", "0", "0"},
        {"--size", "16385", "5", "0", "0"},
        {"--colours", "1", "0", "0"},
        {"--method", "X", "0", "0"},
        {"--iter", "40000", "0", "0"},
        {"--iter"},
        {"--window", "1", "2", "3", "0", "0"},
        {"--p1", "abc", "0", "0"},
        {"--type", "1.5", "0", "0"},
        {"--decomp", "0", "0", "0"},
        {"--frobnicate", "0", "0"},
        {"x", "y"},
    };
    for (const auto& args : bad) {
        EvalRun r = eval(args);
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        EXPECT_EQ(r.code, 2) << joined;
        EXPECT_TRUE(r.out.empty()) << joined;
        EXPECT_EQ(r.err.rfind("vesperlyn eval: ", 0), 0u) << joined << ": " << r.err;
    }
    EvalRun help = eval({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: vesperlyn eval"), std::string::npos);
}

// Counts of the pixels of a 17x9 screen (step 1e-30) about a centre written with 47
// decimals near the boundary point i, rows of columns.
std::vector<std::vector<int>> countsAbout(const std::string& re, const std::string& im,
                                          const std::string& method) {
    std::vector<std::string> args = {
        "--size",  "17",     "9",    "--center",      re,    im, "--width",
        "1.6e-29", "--iter", "1000", "--deep-method", method};
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 16; ++c) {
            args.push_back(std::to_string(c));
            args.push_back(std::to_string(r));
        }
    EvalRun run = eval(args);
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::vector<int>> counts(9, std::vector<int>(17, -1));
    std::istringstream lines(run.out);
    for (int c, r, colour, n; lines >> c >> r >> colour >> n;) counts[r][c] = n;
    return counts;
}

TEST(EvalCommand, ACentreAndWidthPlaceEveryPixelExactly) {
    // Moving the centre by exactly one pixel step in each direction moves the picture by
    // one pixel: left = RE - W/2, top = IM - Hh/2 and the steps W/sw, Hh/sh are exact.
    // In doubles the second centre would be the first (1 + 1e-29 is 1).
    for (const std::string method : {"direct", "perturbation"}) {
        const auto a = countsAbout("-0.0000000000000000000000000000012345678901234567",
                                   "1.0000000000000000000000000000098765432109876543", method);
        const auto b = countsAbout("-0.0000000000000000000000000000002345678901234567",
                                   "1.0000000000000000000000000000108765432109876543", method);
        int acrossColumns = 0, acrossRows = 0;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 16; ++c) {
                EXPECT_EQ(b[r][c], a[r + 1][c + 1]) << method << " " << c << " " << r;
                acrossColumns += a[r + 1][c + 1] != a[r + 1][c];
                acrossRows += a[r + 1][c + 1] != a[r][c + 1];
            }
        // A step wrong by a pixel either way would show.
        EXPECT_GT(acrossColumns, 0);
        EXPECT_GT(acrossRows, 0);
    }
}

TEST(EvalCommand, DeepWindowOptionsRefuseBadValues) {
    const std::string re = "-0.75", im = "0.1";
    const std::vector<std::vector<std::string>> bad = {
        {"--center", "abc", im, "--width", "1e-20", "0", "0"},
        {"--center", re, "1..2", "--width", "1e-20", "0", "0"},
        {"--center", re, im, "0", "0"},  // no width
        {"--width", "1e-20", "0", "0"},  // no centre
        {"--center", re, im, "--width", "0", "0", "0"},
        {"--center", re, im, "--width", "-1e-20", "0", "0"},
        {"--center", re, im, "--width", "1e-999999", "0", "0"},
        {"--center", re, im, "--width", "1e-20", "--iter", "2147483648", "0", "0"},
        {"--center", re, im, "--width", "1e-20", "--deep-method", "fast", "0", "0"},
        {"--center", re, im, "--width", "1", "--iter", "40000", "0", "0"},  // doubles suffice
    };
    for (const auto& args : bad) {
        EvalRun r = eval(args);
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        EXPECT_EQ(r.code, 2) << joined;
        EXPECT_TRUE(r.out.empty()) << joined;
        EXPECT_EQ(r.err.rfind("vesperlyn eval: ", 0), 0u) << joined << ": " << r.err;
    }
    // A wide limit where doubles no longer resolve the window is taken.
    EvalRun deep = eval({"--center", re, im, "--width", "1e-20", "--iter", "40000", "0", "0"});
    EXPECT_EQ(deep.code, 0) << deep.err;
}

}  // namespace
}  // namespace vesper
