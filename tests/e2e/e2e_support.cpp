// Process running, shot reading and failure evidence for the end-to-end tests.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "e2e.h"
#include "platform/pngio.h"
#include "platform/screenshot.h"
#include "platform/video.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// The program the runs start: this build's, or another build of it that behaves the same
// (VESPERLYN_E2E_EXE: the web build's tests run these scripts again through it).
std::string program() {
    // An unset variable and one set to an empty string both select the built-in VESPERLYN_EXE.
    const char* other = std::getenv("VESPERLYN_E2E_EXE");
    return other != nullptr && *other != '\0' ? other : VESPERLYN_EXE;
}

// Another program's runs get folders of their own, beside this build's.
fs::path workRoot() {
    // The suffix is joined to the root as text, not with `/`, so the result is a sibling folder:
    // root `build/e2e-work` and program `/opt/web.sh` give `build/e2e-work-web.sh`.
    const std::string exe = program();
    if (exe == VESPERLYN_EXE) return E2E_WORK_ROOT;
    return fs::path(E2E_WORK_ROOT).string() + "-" + fs::path(exe).filename().string();
}

// The framework has no current test while none is running; a run started then gets a folder named
// after "no-test".
std::string currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "no-test";
    return std::string(info->test_suite_name()) + "." + info->name();
}

// A file that can't be opened reads as an empty string, the same as an empty file; runHeadless
// relies on this when the child ended before creating its output files.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: `it's` becomes `'it'\''s'`.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// What a failing test leaves behind. One instance, living in the listener below.
struct Evidence {
    // One row check that did not hold. rowIs adds it, and OnTestEnd writes it as a line of
    // expected/rows.txt.
    struct Expectation {
        std::string shot;
        int row;
        int x;
        std::string expected;
    };
    // The evidence of one run. runHeadless appends it with both lists empty, and the checks fill
    // them in later through entryFor.
    struct Entry {
        Run run;
        std::vector<Expectation> expectations;
        std::vector<fs::path> expectedFiles;  // checked-in screens and pictures compared
    };
    std::vector<Entry> runs;
};

// Ties the evidence to the life of a test: cleared at its start, filled by runHeadless and the
// checks while it runs, and copied to the artifact folder at its end if it failed.
class EvidenceListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { evidence = Evidence{}; }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!info.result()->Failed()) return;
        const fs::path dir =
            fs::path(E2E_ARTIFACT_ROOT) / (std::string(info.test_suite_name()) + "." + info.name());
        // The calls given `ec` report errors through it instead of throwing, so one file that
        // can't be copied does not stop the rest of the evidence from being collected.
        std::error_code ec;
        // Emptied first, so files from an earlier failure of the same test don't mix with the new
        // ones.
        fs::remove_all(dir, ec);
        int n = 0;
        for (const Evidence::Entry& e : evidence.runs) {
            // Counted from 1 within this test. The number can differ from the one in the run's
            // work folder, which runHeadless counts over the whole process.
            const fs::path runDir = dir / ("run" + std::to_string(++n));
            fs::create_directories(runDir / "actual", ec);
            if (fs::exists(e.run.shotsDir)) {
                fs::copy(e.run.shotsDir, runDir / "actual", fs::copy_options::recursive, ec);
            }
            std::ofstream(runDir / "stdout.txt") << e.run.out;
            std::ofstream(runDir / "stderr.txt") << e.run.err;
            std::ofstream(runDir / "command.txt") << e.run.command << "\n";
            for (const fs::path& f : e.expectedFiles) {
                fs::create_directories(runDir / "expected", ec);
                // Two shots of one run may be compared with the same file; overwriting makes the
                // second copy harmless.
                fs::copy_file(f, runDir / "expected" / f.filename(),
                              fs::copy_options::overwrite_existing, ec);
            }
            // This folder exists when pictureMatches found differing pixels in this run.
            if (fs::exists(e.run.workDir / "diff")) {
                fs::copy(e.run.workDir / "diff", runDir / "diff", fs::copy_options::recursive, ec);
            }
            if (!e.expectations.empty()) {
                fs::create_directories(runDir / "expected", ec);
                std::ofstream exp(runDir / "expected" / "rows.txt");
                for (const auto& x : e.expectations) {
                    exp << x.shot << ".txt row " << x.row << " column " << x.x << ": " << x.expected
                        << "\n";
                }
            }
            std::cout << "[ reproduce ] " << e.run.command << "\n";
        }
        // A test that failed without starting the program has no runs, so no folder was made and
        // there is none to announce.
        if (!evidence.runs.empty()) std::cout << "[ artifacts ] " << dir.string() << "\n";
    }

    Evidence evidence;
};

// The function-local static makes the listener on the first call and registers it exactly once;
// later calls return that same object. The framework deletes it, so nothing here may.
EvidenceListener& listener() {
    // Owned by the test framework once appended; created before the first test runs.
    static EvidenceListener* instance = [] {
        auto* l = new EvidenceListener;
        ::testing::UnitTest::GetInstance()->listeners().Append(l);
        return l;
    }();
    return *instance;
}

// Appends the listener before main runs, so the first test's start is seen.
const bool kListenerInstalled = (listener(), true);

// Work folders carry a process-wide run number, so the path identifies the run even though callers
// hold a copy of it. Returns null for a run that is not part of the current test. The pointer goes
// into a vector: don't keep it across another runHeadless, which may move the entries.
Evidence::Entry* entryFor(const Run& run) {
    for (auto& e : listener().evidence.runs) {
        if (e.run.workDir == run.workDir) return &e;
    }
    return nullptr;
}

// Gives one element per character, so that indices are screen columns. The bytes E2 95 91 (║)
// start with 2 from the lead byte, then 0x95, then 0x2551.
std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte tell how many bytes follow. A byte that is no valid lead,
        // such as a stray continuation byte, gets 0 and counts as a character of its own.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
        char32_t cp = extra == 0   ? c
                      : extra == 1 ? (c & 0x1F)
                      : extra == 2 ? (c & 0x0F)
                                   : (c & 0x07);
        // The size check keeps a sequence cut off at the end of the string from reading past it;
        // the character is then built from the bytes that are there.
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < s.size(); ++k) {
            cp =
                (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out += cp;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The reverse of decodeUtf8: the ranges pick one to four bytes, and each byte after the first
// carries six bits. 0x2551 is below 0x10000 and becomes E2 95 91.
std::string encodeUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

bool Run::hasShot(const std::string& name) const {
    return fs::exists(shotsDir / (name + ".txt")) || fs::exists(pngPath(name));
}

// A missing file fails to open, so the loop never runs and the result is empty; the checks below
// take that as "no shot".
std::vector<std::string> Run::text(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(shotsDir / (name + ".txt"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Lines may end in CR LF; getline removes only the LF, and a CR left behind would count as
        // one more column.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The caller must wait for the returned pid. `args` is taken by value because execv wants pointers
// to writable characters, which point into this copy.
pid_t startProgram(const std::string& exe, std::vector<std::string> args, const fs::path& dir,
                   const fs::path& out, const fs::path& err) {
    // Empties the stdio buffers before the fork, so the child does not inherit a copy of pending
    // output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Must come before the two opens, since relative output names are meant to be in `dir`.
        // The child leaves with _exit, which skips the exit handlers and buffers inherited from
        // the test process. Status 126 means the folder or an output file could not be set up.
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0) _exit(126);
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // execv returns only on failure, so 127 means the program could not be started.
        _exit(127);
    }
    return pid;
}

// Prepares an empty folder, starts the program there, waits for it to end, reads back its output
// and registers the run as evidence for the current test.
Run runHeadless(const std::string& keys, const RunOptions& options) {
    static int runNumber = 0;  // per test process; ctest runs each test on its own
    Run run;
    run.workDir = workRoot() / (currentTestName() + "-" + std::to_string(++runNumber));
    run.shotsDir = run.workDir / "shots";
    std::error_code ec;
    // Numbers start again in each process, so the folder may exist from an earlier one; its old
    // shots must not pass for new ones.
    fs::remove_all(run.workDir, ec);
    fs::create_directories(run.workDir, ec);
    for (const auto& [name, content] : options.files)
        std::ofstream(run.workDir / name, std::ios::binary) << content;

    std::string exe = program();
    if (!options.fontReachable) {
        const fs::path bin = run.workDir / "bin";
        fs::create_directories(bin, ec);
        fs::copy_file(exe, bin / "vesperlyn", fs::copy_options::overwrite_existing, ec);
        // `exe` has to change before the argument list is built, because both the program started
        // and args[0] use it.
        exe = (bin / "vesperlyn").string();
    }

    // The relative `shots` resolves to run.shotsDir because the child changes to the work folder
    // first. The caller's own arguments come last.
    std::vector<std::string> args = {exe, "--headless", "--keys", keys, "--shots", "shots"};
    args.insert(args.end(), options.args.begin(), options.args.end());

    run.command = "cd " + shellQuote(run.workDir.string()) + " &&";
    for (const std::string& a : args) run.command += " " + shellQuote(a);

    const fs::path outPath = run.workDir / "stdout.txt";
    const fs::path errPath = run.workDir / "stderr.txt";
    const pid_t pid = startProgram(exe, args, run.workDir, outPath, errPath);
    int status = 0;
    // The check on `pid` matters twice: waitpid(-1) would wait for any child, and an untouched
    // status of 0 would read as a normal exit with code 0.
    if (pid > 0) waitpid(pid, &status, 0);
    run.exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(outPath);
    run.err = slurp(errPath);

    listener().evidence.runs.push_back({run, {}, {}});
    return run;
}

// Decodes first so that a frame character counts as one column: columns("║Param", 2, 3) is "Par".
// An `x` below 1 counts as 1, and a negative length as 0.
std::string columns(const std::string& line, int x, int length) {
    const std::u32string chars = decodeUtf8(line);
    const std::size_t from = static_cast<std::size_t>(std::max(x - 1, 0));
    // substr throws when it starts past the end; a length that is too long is simply cut at the
    // end of the line.
    if (from >= chars.size()) return {};
    return encodeUtf8(chars.substr(from, static_cast<std::size_t>(std::max(length, 0))));
}

int lengthInColumns(const std::string& line) { return static_cast<int>(decodeUtf8(line).size()); }

std::string cp437(uint8_t code) {
    return encodeUtf8(std::u32string(1, vesper::cp437ToUnicode(code)));
}

int rowCount(const Run& run, const std::string& name) {
    return static_cast<int>(run.text(name).size());
}

std::set<uint32_t> cellColours(const Run& run, const std::string& name, int x, int y) {
    std::set<uint32_t> colours;
    std::string error;
    const auto png = vesper::readRgbPng(run.pngPath(name).string(), &error);
    const int rows = rowCount(run, name);
    // A text screen is taken to be 80 columns wide, and the picture must divide evenly into cells.
    // Testing for 0 rows first keeps the remainder from dividing by zero.
    if (!png || rows == 0 || png->width % 80 != 0 || png->height % rows != 0) {
        ADD_FAILURE() << "no picture of text shot " << name << ": " << error;
        return colours;
    }
    // A 640x400 picture with 25 rows has cells of 8x16, so cell (2, 1) covers pixels x 8..15 and y
    // 0..15.
    const int cw = png->width / 80;
    const int ch = png->height / rows;
    for (int py = (y - 1) * ch; py < y * ch && py < png->height; ++py) {
        for (int px = (x - 1) * cw; px < x * cw && px < png->width; ++px) {
            colours.insert(png->pixels[static_cast<std::size_t>(py * png->width + px)]);
        }
    }
    return colours;
}

uint32_t textColour(int index) {
    const uint32_t v = vesper::textColours()[static_cast<std::size_t>(index & 15)];
    // Scales a 6-bit level to 8 bits, with 31 added to round to the nearest: 63 gives 255, 42
    // gives 170 and 21 gives 85.
    auto to8 = [](uint32_t c) { return (c * 255 + 31) / 63; };
    // The table value has red in its lowest byte, while the result has red on top, so the outer
    // components change places.
    return to8(v & 63) << 16 | to8((v >> 8) & 63) << 8 | to8((v >> 16) & 63);
}

::testing::AssertionResult rowIs(const Run& run, const std::string& name, int row,
                                 const std::string& expected, int x) {
    const std::vector<std::string> lines = run.text(name);
    std::string actual;
    if (row >= 1 && row <= static_cast<int>(lines.size())) {
        // Takes as many characters as `expected` has, so the rest of the row is not checked, and
        // an empty `expected` matches any existing row.
        actual = columns(lines[static_cast<std::size_t>(row - 1)], x, lengthInColumns(expected));
        if (actual == expected) return ::testing::AssertionSuccess();
    }
    // Recorded before the test for a missing shot, so rows.txt lists the expectation in that case
    // too.
    if (Evidence::Entry* e = entryFor(run)) e->expectations.push_back({name, row, x, expected});
    auto failure = ::testing::AssertionFailure();
    if (lines.empty()) return failure << "no shot " << name << ".txt";
    failure << name << ".txt row " << row << " column " << x << "\n  expected: \"" << expected
            << "\"\n  actual:   \"" << actual << "\"\n  screen:\n";
    // The rows around the one that differs; the whole screen is kept with the artifacts.
    const int from = std::max(1, row - 4);
    // For row 1 of 25 this shows rows 1 to 5. A row far past the end, such as 30 of 25, gives 26
    // to 25 and shows none.
    const int to = std::min(static_cast<int>(lines.size()), row + 4);
    for (int r = from; r <= to; ++r) {
        failure << (r == row ? "  > |" : "    |") << lines[static_cast<std::size_t>(r - 1)]
                << "|\n";
    }
    return failure;
}

}  // namespace e2e

namespace e2e {

namespace {

fs::path expectedPath(const std::string& file) {
    return fs::path(E2E_SOURCE_ROOT) / "tests" / "e2e" / "expected" / file;
}

bool updating() {
    const char* v = std::getenv("E2E_UPDATE");
    return v != nullptr && std::string(v) == "1";
}

void noteExpected(const Run& run, const fs::path& file) {
    if (Evidence::Entry* e = entryFor(run)) e->expectedFiles.push_back(file);
}

}  // namespace

// The failure recorded here does not stop the test, so callers must check the result before they
// use it.
std::optional<vesper::IndexedPng> picture(const Run& run, const std::string& name) {
    std::string error;
    auto png = vesper::readIndexedPng(run.pngPath(name).string(), &error);
    if (!png) ADD_FAILURE() << "graphics shot " << name << ": " << error;
    return png;
}

::testing::AssertionResult screenMatches(const Run& run, const std::string& name,
                                         const std::string& expectedFile) {
    const fs::path file = expectedPath(expectedFile);
    const std::vector<std::string> actual = run.text(name);
    // Comes before the update branch, so a missing shot can't replace a checked-in screen.
    if (actual.empty()) return ::testing::AssertionFailure() << "no shot " << name << ".txt";
    if (updating()) {
        // Without an error_code these calls throw, so an expected file that could not be written
        // is not reported as updated.
        fs::create_directories(file.parent_path());
        fs::copy_file(run.shotsDir / (name + ".txt"), file, fs::copy_options::overwrite_existing);
        return ::testing::AssertionSuccess() << "updated " << file.string();
    }
    // Noted whether or not the screens match: if another check fails the test, this file is still
    // copied with the artifacts.
    noteExpected(run, file);
    std::vector<std::string> expected;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return ::testing::AssertionFailure() << "no expected screen " << file.string();
        std::string line;
        while (std::getline(in, line)) expected.push_back(line);
    }
    if (expected == actual) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << name << ".txt differs from " << expectedFile << " (" << actual.size() << " rows, "
            << expected.size() << " expected)\n";
    // Lists at most six differing rows. Where one side has fewer rows, "(none)" stands in for its
    // missing ones.
    int shown = 0;
    for (std::size_t r = 0; r < std::max(actual.size(), expected.size()) && shown < 6; ++r) {
        const std::string a = r < actual.size() ? actual[r] : "(none)";
        const std::string x = r < expected.size() ? expected[r] : "(none)";
        if (a == x) continue;
        ++shown;
        failure << "  row " << r + 1 << "\n    expected |" << x << "|\n    actual   |" << a
                << "|\n";
    }
    return failure;
}

::testing::AssertionResult pictureMatches(const Run& run, const std::string& name,
                                          const std::string& expectedFile) {
    const fs::path file = expectedPath(expectedFile);
    std::string error;
    const auto actual = vesper::readIndexedPng(run.pngPath(name).string(), &error);
    if (!actual) return ::testing::AssertionFailure() << "graphics shot " << name << ": " << error;
    if (updating()) {
        fs::create_directories(file.parent_path());
        fs::copy_file(run.pngPath(name), file, fs::copy_options::overwrite_existing);
        return ::testing::AssertionSuccess() << "updated " << file.string();
    }
    noteExpected(run, file);
    const auto expected = vesper::readIndexedPng(file.string(), &error);
    if (!expected) return ::testing::AssertionFailure() << "expected picture: " << error;
    // The sizes must agree before the loop below, which uses one index for both pixel arrays.
    if (actual->width != expected->width || actual->height != expected->height) {
        return ::testing::AssertionFailure()
               << name << ".png is " << actual->width << "x" << actual->height << ", expected "
               << expected->width << "x" << expected->height;
    }
    // One byte per pixel, 0 for equal and 1 for different; these are the indices into the black
    // and white palette given to writeIndexedPng.
    std::vector<uint8_t> diff(actual->pixels.size(), 0);
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < diff.size(); ++i) {
        if (actual->pixels[i] != expected->pixels[i]) {
            if (differing++ == 0) first = i;
            diff[i] = 1;
        }
    }
    // Palettes may be stored with different lengths; compare the entries both have.
    const std::size_t common = std::min(actual->palette.size(), expected->palette.size());
    std::size_t paletteDiffers = 0;
    for (std::size_t i = 0; i < common; ++i)
        paletteDiffers += actual->palette[i] != expected->palette[i];
    if (differing == 0 && paletteDiffers == 0) return ::testing::AssertionSuccess();

    auto failure = ::testing::AssertionFailure();
    if (differing > 0) {
        std::error_code ec;
        // OnTestEnd looks for exactly this folder when it gathers the artifacts.
        fs::create_directories(run.workDir / "diff", ec);
        vesper::writeIndexedPng((run.workDir / "diff" / (name + ".png")).string(), actual->width,
                                actual->height, diff.data(), {0x000000, 0xFFFFFF}, &error);
        // Turns the pixel index back into a position: index 1283 at width 640 is (3, 2).
        const int w = actual->width;
        failure << differing << " pixels of " << name << ".png differ, the first at ("
                << static_cast<int>(first) % w << ", " << static_cast<int>(first) / w
                << "): " << int(actual->pixels[first]) << " instead of "
                << int(expected->pixels[first]) << "\n";
    }
    // Palette differences alone also fail the check, but they leave no difference picture, as the
    // indices are the same.
    if (paletteDiffers > 0) failure << paletteDiffers << " palette entries differ\n";
    return failure;
}

}  // namespace e2e
