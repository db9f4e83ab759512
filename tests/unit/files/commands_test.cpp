/*
 * Calls the render and convert commands in-process through their main-style entry points and
 * judges them by exit code, captured output and the files they leave. The tests share one order: a
 * ScratchFolder first, because the file names after it are relative to the current folder, then
 * the input files, then `run`. A successful render is checked by decoding its XPT and PNG outputs
 * and comparing them. Refusals must give exit code 2 and leave no output file.
 */
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/pngio.h"
#include "rig.h"

using namespace vesper;
using namespace vesper::test;

namespace {

// The argv pointers borrow the strings in `args`, which is taken by value so that they are
// writable and live until the command returns. As for main, a null pointer ends the array and is
// not counted: {"convert", "NOT.XPT"} gives argc 2.
int run(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return command(static_cast<int>(args.size()), argv.data());
}

}  // namespace

TEST(Commands, RenderWritesPictureFilesThatConvertBack) {
    ScratchFolder folder;
    writeParameterFile("M.FRC", 1, 'T', 60);
    ASSERT_EQ(run(runRenderCommand,
                  {"render", "M.FRC", "--mode", "3", "--xpt", "M.XPT", "--png", "m.png"}),
              0);
    auto xpt = readBytes("M.XPT");
    ASSERT_TRUE(isXPaint(xpt));
    // The option's 3 is an index, while the fifth byte holds the video mode it selects, 13, whose
    // 320x200 size is checked below.
    EXPECT_EQ(xpt[4], 13);

    ASSERT_EQ(run(runConvertCommand, {"convert", "M.XPT", "c.PNG"}), 0);
    std::string error;
    auto rendered = readIndexedPng("m.png", &error);
    auto converted = readIndexedPng("c.PNG", &error);
    ASSERT_TRUE(rendered && converted) << error;
    EXPECT_EQ(rendered->width, 320);
    EXPECT_EQ(rendered->height, 200);
    // Two routes from one render must agree: straight to PNG, and through XPT and then convert.
    // Pixels are compared as palette indexes, so the palettes need their own check.
    EXPECT_EQ(converted->pixels, rendered->pixels);
    EXPECT_EQ(converted->palette, rendered->palette);
    Video shown;
    showXPaint(xpt, shown);
    EXPECT_EQ(shown.pixels(), rendered->pixels);

    // The adapter's own mode when none is given: EGA starts in 320x200x16.
    ASSERT_EQ(run(runRenderCommand, {"render", "M.FRC", "--adapter", "ega", "--xpt", "E.XPT"}), 0);
    EXPECT_EQ(readBytes("E.XPT")[4], 13);
}

TEST(Commands, BadArgumentsAndFilesExitWithTwo) {
    ScratchFolder folder;
    writeParameterFile("M.FRC", 1);
    // The third line is the pass method. Here it is "x", so the file is refused until a --method
    // option replaces it.
    writeBytes("ODD.FRC", {'1', '\r', '\n', '8', '0', '\r', '\n', 'x', '\r', '\n'});
    // The right first four bytes and a mode, but nothing after them.
    writeBytes("NOT.XPT", {'X', 'P', '3', '1', 13});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render"},
          {"render", "M.FRC", "--mode", "8", "--png", "o.png"},
          {"render", "M.FRC", "--mode"},
          {"render", "nothing.FRC", "--png", "o.png"},
          {"render", "M.FRC", "--method", "Q", "--png", "o.png"},
          {"render", "M.FRC", "--adapter", "mda", "--png", "o.png"},
          {"render", "M.FRC", "--adapter", "cga", "--mode", "7", "--png", "o.png"},
          {"render", "M.FRC", "--size", "0x10", "--png", "o.png"},
          {"render", "M.FRC", "--size", "100x100", "--xpt", "P.XPT"},
          {"render", "M.FRC", "--bogus", "--png", "o.png"},
          {"render", "M.FRC", "N.FRC", "--png", "o.png"},
          {"render", "ODD.FRC", "--png", "o.png"},
          {"render", "M.FRC", "--center", "-0.75", "0.1", "--png", "o.png"},
          {"render", "M.FRC", "--center", "-0.75", "x", "--width", "1e-20", "--png", "o.png"},
          {"render", "M.FRC", "--center", "-0.75", "0.1", "--width", "0", "--png", "o.png"},
          {"render", "M.FRC", "--iter", "0", "--png", "o.png"},
          {"render", "M.FRC", "--iter", "100000", "--png", "o.png"},
          {"render", "M.FRC", "--deep-method", "x", "--png", "o.png"},
          {"convert", "NOT.XPT", "o.png"},
          {"convert", "nothing.XPT", "o.png"},
          {"convert", "NOT.XPT"}}) {
        // The first word picks the entry point, so both commands share one table of refusals.
        auto command = args[0] == "render" ? runRenderCommand : runConvertCommand;
        EXPECT_EQ(run(command, args), 2) << args.back();
    }
    // These checks must come before the last run of this test, which does create o.png.
    EXPECT_FALSE(std::filesystem::exists("P.XPT"));
    EXPECT_FALSE(std::filesystem::exists("o.png"));
    // A file whose pass method is not one of the four renders with --method.
    EXPECT_EQ(run(runRenderCommand, {"render", "ODD.FRC", "--method", "g", "--png", "o.png"}), 0);
}

TEST(Commands, RenderRefusesBeforeRenderingWhatItCouldNotWrite) {
    // Each refusal comes before the render: no elapsed-time line, no file.
    ScratchFolder folder;
    writeParameterFile("M.FRC", 1);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : {
             Case{{"render", "M.FRC"}, "nothing to write: add --png OUT.png or --xpt OUT.XPT"},
             // Creating a file in /proc fails whatever the permission bits say, for
             // root as for anyone.
             Case{{"render", "M.FRC", "--png", "/proc/vesperlyn-out.png"},
                  "/proc/vesperlyn-out.png: "},
             Case{{"render", "M.FRC", "--png", "ok.png", "--xpt", "/proc/vesperlyn-out.XPT"},
                  "/proc/vesperlyn-out.XPT: "},
         }) {
        SCOPED_TRACE(c.args.back());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = run(runRenderCommand, c.args);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2);
        // Only a part of the message is matched, so the reason printed after
        // "/proc/vesperlyn-out.png: " may vary.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(out, "");
        // Matters most in the third case, where the PNG could be written and the XPT could not: a
        // refusal over the second output must not leave the first behind.
        EXPECT_FALSE(std::filesystem::exists("ok.png"));
    }
    // The probe that found the folder writable leaves nothing behind.
    ASSERT_EQ(run(runRenderCommand, {"render", "M.FRC", "--png", "m.png", "--quiet"}), 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    // A directory iterator gives entries in no fixed order, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"M.FRC", "m.png"}));
}

TEST(Commands, QuietRenderPrintsNothing) {
    ScratchFolder folder;
    writeParameterFile("M.FRC", 1);
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args = {"render", "M.FRC", "--png", "m.png"};
        if (quiet) args.push_back("--quiet");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(runRenderCommand, args), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // A find result of 0 means the output begins with the elapsed time. Comparing that with
        // !quiet tests both rounds: present without --quiet, absent with it.
        EXPECT_EQ(out.find("Elapsed time: ") == 0, !quiet) << out;
        if (quiet) {
            EXPECT_EQ(out + err, "");
        }
    }
}
