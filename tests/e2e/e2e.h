// End-to-end test support: runs the program headless with a key script in a scratch
// folder, reads back the shots it wrote, and on a failure keeps the evidence.
//
//   e2e::Run run = e2e::runHeadless("{Right}{shot numbers}{Esc}");
//   EXPECT_EQ(run.exitCode, 0);
//   EXPECT_TRUE(e2e::rowIs(run, "numbers", 3, "║Param #1:0.00000000", 1));
//
// Whole screens are compared with checked-in files under tests/e2e/expected/:
//   EXPECT_TRUE(e2e::screenMatches(run, "numbers", "julia_numbers.txt"));
//   EXPECT_TRUE(e2e::pictureMatches(run, "picture", "mandel_t.png"));
// Run the tests with E2E_UPDATE=1 to (re)write those files from what the program shows;
// look at them before checking them in.
//
// Each run gets its own folder under build/e2e-work/<Suite.Test>-<n>/ (the program's
// current directory; shots go to its shots/). When a test fails, everything its runs left
// (shots as actual/, the expected screens and pictures as expected/, a difference picture
// for each picture that differs, stdout, stderr) is copied to
// build/test-artifacts/<Suite.Test>/ and the one command that reproduces each run is
// printed.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/pngio.h"

namespace e2e {

struct RunOptions {
    std::vector<std::string> args;  // more arguments: "--adapter", "ega", "--mouse", ...
    // False runs a copy of the program from a folder of its own, so that no ROMAN.FON is
    // in the current directory or beside the executable.
    bool fontReachable = true;
    // Files to create in the scratch folder before the run: name and content.
    std::vector<std::pair<std::string, std::string>> files;
};

// Shorthands: runHeadless(keys, e2e::withArgs({"--adapter", "ega"})).
inline RunOptions withArgs(std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    return o;
}
inline RunOptions withoutFont() {
    RunOptions o;
    o.fontReachable = false;
    return o;
}

struct Run {
    int exitCode = -1;               // the program's exit code; -1 when it died of a signal
    std::string out;                 // standard output
    std::string err;                 // standard error
    std::filesystem::path workDir;   // current directory of the run
    std::filesystem::path shotsDir;  // --shots
    std::string command;             // shell command that reproduces the run

    bool hasShot(const std::string& name) const;
    // Lines of shots/NAME.txt, UTF-8, one per screen row; empty when the shot is missing.
    std::vector<std::string> text(const std::string& name) const;
    std::filesystem::path pngPath(const std::string& name) const {
        return shotsDir / (name + ".png");
    }
};

// Starts `exe` with `args` (args[0] the name it is given) in folder `dir`, its standard
// output and error written to `out` and `err` (relative names are in `dir`); the child's
// pid, or -1 when it could not be made.
pid_t startProgram(const std::string& exe, std::vector<std::string> args,
                   const std::filesystem::path& dir, const std::filesystem::path& out,
                   const std::filesystem::path& err);

// Runs `vesperlyn --headless --keys KEYS --shots shots [args]`.
Run runHeadless(const std::string& keys, const RunOptions& options = {});

// Characters (not bytes) of a UTF-8 line: `length` of them from 1-based column `x`.
std::string columns(const std::string& line, int x, int length);
// Number of characters of a UTF-8 line.
int lengthInColumns(const std::string& line);
// The character of code page 437 `code` as UTF-8 (for frames and blocks in expectations).
std::string cp437(uint8_t code);

// Row `row` (1-based) of shot `name`, from column `x`, starts with `expected`. On a
// mismatch the expected and actual screens are kept with the run's artifacts.
::testing::AssertionResult rowIs(const Run& run, const std::string& name, int row,
                                 const std::string& expected, int x = 1);
// Number of rows of a text shot.
int rowCount(const Run& run, const std::string& name);

// The colours (0xRRGGBB) that text cell (x, y) of shot `name` shows in its picture.
std::set<uint32_t> cellColours(const Run& run, const std::string& name, int x, int y);
// Text colour 0..15 as a shot's picture shows it.
uint32_t textColour(int index);

// A graphics shot: colour indices and the displayed palette; nullopt (and a test
// failure) when the shot is missing or is not an indexed picture.
std::optional<vesper::IndexedPng> picture(const Run& run, const std::string& name);

// Shot NAME.txt equals tests/e2e/expected/`expectedFile`, line for line.
::testing::AssertionResult screenMatches(const Run& run, const std::string& name,
                                         const std::string& expectedFile);
// Graphics shot NAME.png has the size, the colour indices and the palette of
// tests/e2e/expected/`expectedFile`. A difference picture (white where the indices
// differ) goes with the artifacts.
::testing::AssertionResult pictureMatches(const Run& run, const std::string& name,
                                          const std::string& expectedFile);

}  // namespace e2e
