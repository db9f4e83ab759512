// Saving when the disk says no: a lowered file-size limit (a full disk as the program
// sees it) and a folder the program may not write in. The whole program runs headless;
// the save must show the failure on the picture and leave the pair of files that was
// there byte for byte, with no half-written file under the real names or beside them.
// The batch render command keeps earlier pictures the same way, and checks every output
// before it writes any. A program started in a folder that has no path back to it saves
// there or says why, and never elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "child.h"
#include "platform/pngio.h"
#include "platform/video.h"
#include "scratch.h"

using namespace robust;
namespace fs = std::filesystem;

namespace {

// Picks a fractal (row of the Fractal menu, 0 keeps the start-up one) and the 640x480
// mode, renders with one pass, and saves as NAME; the screen is shot at the post-render
// menu ("menu") and at the key that follows the save ("report"); then the program ends.
std::string saveScript(int fractalRow, const std::string& name) {
    std::string keys = "{Right}{Right}";
    if (fractalRow > 0) {
        for (int i = 1; i < fractalRow; ++i) keys += "{Down}";
        keys += "{Enter}";
    }
    keys += "{Right}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}";  // Mode: 640x480x16
    keys += "{Right}{Right}{Right}{Enter}1";                       // Render, one pass
    keys += "{Enter}{shot menu}2" + name + "{Enter}{shot report}{Enter}7{Esc}";
    return keys;
}

struct SaveRun {
    ChildResult child;
    fs::path shots;
};

SaveRun runSave(const fs::path& work, const fs::path& shots, const std::string& keys,
                long sizeLimit, bool unprivileged, const std::string& exe = VESPERLYN_EXE) {
    ChildOptions o;
    o.args = {exe, "--headless", "--keys", keys, "--shots", shots.string(), "--timeout", "60"};
    o.workDir = work.string();
    o.fileSizeLimit = sizeLimit;
    o.unprivileged = unprivileged;
    o.timeLimitSeconds = 240;
    return SaveRun{runChild(o), shots};
}

// Which pixels of a picture have one colour, cut to their bounding box.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> set;
    bool operator==(const Bitmap&) const = default;
};

Bitmap crop(const std::vector<uint8_t>& pixels, int width, int height, int firstRow, int lastRow,
            uint8_t colour) {
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int y = firstRow; y <= lastRow; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<std::size_t>(y * width + x)] == colour) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    Bitmap b;
    if (x1 < 0) return b;
    b.width = x1 - x0 + 1;
    b.height = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            b.set.push_back(pixels[static_cast<std::size_t>(y * width + x)] == colour);
    return b;
}

// The report's text as the screen shows it: the pixels of colour 1 below the menu's
// corner, in the rows where the report shot differs from the menu shot.
std::optional<Bitmap> reportText(const fs::path& shots) {
    std::string error;
    auto before = vesper::readIndexedPng((shots / "menu.png").string(), &error);
    auto after = vesper::readIndexedPng((shots / "report.png").string(), &error);
    if (!before || !after || before->width != after->width || before->height != after->height)
        return std::nullopt;
    const int w = after->width, h = after->height;
    int first = -1, last = -1;
    for (int y = 80; y < h; ++y) {
        bool differs = false;
        for (int x = 0; x < w && !differs; ++x)
            differs = before->pixels[static_cast<std::size_t>(y * w + x)] !=
                      after->pixels[static_cast<std::size_t>(y * w + x)];
        if (!differs) continue;
        if (first < 0) first = y;
        last = y;
    }
    if (first < 0) return Bitmap{};
    return crop(after->pixels, w, h, first, last, 1);
}

// Lines of text in the stroked font, `spacing` pixels apart, as a bitmap of the same kind.
Bitmap expectedText(const std::vector<std::string>& lines, int spacing) {
    vesper::Video v;
    EXPECT_GE(v.registerFont(ROBUST_FONT), 0);
    v.setVideoMode(18);
    v.setColor(1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        v.moveTo(20, 40 + spacing * static_cast<int>(i));
        v.outText(lines[i]);
    }
    return crop(v.pixels(), v.width(), v.height(), 0, v.height() - 1, 1);
}

::testing::AssertionResult reportShows(const SaveRun& run, const std::string& message) {
    auto shown = reportText(run.shots);
    if (!shown) return ::testing::AssertionFailure() << "the shots of the run are missing";
    if (shown->set.empty())
        return ::testing::AssertionFailure() << "nothing was reported over the picture";
    // The words must be these; how far apart the lines stand is the report's own affair.
    for (int spacing = 8; spacing <= 20; ++spacing)
        if (*shown == expectedText({"Not saved: " + message, "Press any key..."}, spacing))
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the report over the picture does not read \"Not saved: " << message << "\" ("
           << shown->width << "x" << shown->height << " of text)";
}

// An unhindered save of `script` in `work`: the files it wrote, and the largest shot.
struct Pair {
    std::vector<uint8_t> frc, xpt, png;
    std::uintmax_t largestShot = 0;
};

Pair savePair(const fs::path& work, const std::string& script, const std::string& name) {
    fs::create_directories(work);
    SaveRun first = runSave(work, work.parent_path() / (work.filename().string() + "-first-shots"),
                            script, -1, false);
    EXPECT_EQ(first.child.exitCode, 0) << first.child.describe() << "\n" << first.child.err;
    Pair p{readBytes(work / (name + ".FRC")), readBytes(work / (name + ".XPT")),
           readBytes(work / (name + ".png"))};
    EXPECT_FALSE(p.frc.empty() || p.xpt.empty() || p.png.empty())
        << "the unhindered save wrote nothing";
    for (const auto& e : fs::directory_iterator(first.shots))
        p.largestShot = std::max(p.largestShot, fs::file_size(e.path()));
    return p;
}

// A file-size limit with room for the parameters and the program's shots but not for
// the picture, learnt from the same save made without a limit: the save then fails after
// its first file is complete.
long limitBetween(const Pair& probe) {
    const long limit =
        static_cast<long>(std::max<std::uintmax_t>(probe.largestShot, probe.frc.size()) + 2048);
    EXPECT_LT(limit, static_cast<long>(probe.xpt.size()))
        << "the picture must not fit under the limit";
    return limit;
}

}  // namespace

TEST(FailedSave, FileSizeLimitStopsThePictureAndKeepsTheOldPair) {
    const fs::path work = scratchFolder();
    const Pair old = savePair(work, saveScript(0, "PIC"), "PIC");
    const long limit =
        limitBetween(savePair(work.string() + "-probe", saveScript(2, "PIC"), "PIC"));

    const fs::path shots = work.parent_path() / (work.filename().string() + "-shots");
    SaveRun run =
        runSave(work, shots, saveScript(2, "PIC"), limit, false);  // Julia: both files would differ
    EXPECT_EQ(run.child.exitCode, 0) << run.child.describe() << "\n" << run.child.err;
    EXPECT_TRUE(reportShows(run, "PIC.XPT: File too large"));
    EXPECT_EQ(readBytes(work / "PIC.FRC"), old.frc) << "the parameter file was replaced";
    EXPECT_EQ(readBytes(work / "PIC.XPT"), old.xpt) << "the picture was replaced";
    EXPECT_EQ(readBytes(work / "PIC.png"), old.png) << "the PNG was replaced";
    EXPECT_EQ(listing(work), (std::vector<std::string>{"PIC.FRC", "PIC.XPT", "PIC.png"}))
        << "a file was left behind";
}

TEST(FailedSave, FileSizeLimitLeavesNoHalfPairUnderANewName) {
    const fs::path work = scratchFolder();
    const fs::path shots = work.parent_path() / (work.filename().string() + "-shots");
    const long limit =
        limitBetween(savePair(work.string() + "-probe", saveScript(0, "NEW"), "NEW"));
    SaveRun run = runSave(work, shots, saveScript(0, "NEW"), limit, false);
    EXPECT_EQ(run.child.exitCode, 0) << run.child.describe() << "\n" << run.child.err;
    EXPECT_TRUE(reportShows(run, "NEW.XPT: File too large"));
    EXPECT_TRUE(listing(work).empty())
        << "a parameter file without its picture, or a temporary file, was left";
}

TEST(FailedSave, ReadOnlyFolderKeepsTheOldPair) {
    const fs::path work = scratchFolder();
    const Pair old = savePair(work, saveScript(0, "PIC"), "PIC");
    // The files themselves may be written, the folder not: a save that wrote into the
    // old files in place would get through and destroy them.
    ASSERT_EQ(::chmod((work / "PIC.FRC").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((work / "PIC.XPT").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((work / "PIC.png").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(work.c_str(), 0555), 0);
    // Root writes anywhere, so the program runs as nobody for this save (its shots go
    // to a folder it may write in).
    const fs::path shots = work.parent_path() / (work.filename().string() + "-shots");
    fs::create_directories(shots);
    ASSERT_EQ(::chmod(shots.c_str(), 0777), 0);
    const std::string exe = runnableByNobody(VESPERLYN_EXE);
    SaveRun run = runSave(work, shots, saveScript(2, "PIC"), -1, true, exe);
    ::chmod(work.c_str(), 0755);
    if (exe != VESPERLYN_EXE) fs::remove_all(fs::path(exe).parent_path());
    EXPECT_EQ(run.child.exitCode, 0) << run.child.describe() << "\n" << run.child.err;
    EXPECT_TRUE(reportShows(run, "PIC.FRC: Permission denied"));
    EXPECT_EQ(readBytes(work / "PIC.FRC"), old.frc);
    EXPECT_EQ(readBytes(work / "PIC.XPT"), old.xpt);
    EXPECT_EQ(readBytes(work / "PIC.png"), old.png);
    EXPECT_EQ(listing(work), (std::vector<std::string>{"PIC.FRC", "PIC.XPT", "PIC.png"}));
}

TEST(FailedSave, BatchRenderKeepsTheOldPictures) {
    // The render command under a file-size limit that the new pictures pass: it says so
    // and exits 2, and pictures already under those names are kept.
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC",
              "1\r\n80\r\n1\r\n0\r\n0\r\n0\r\n0\r\n-2\r\n2\r\n"
              "-2\r\n2\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n");
    const std::vector<uint8_t> oldPng = {'o', 'l', 'd'};
    for (const char* option : {"--png", "--xpt"}) {
        SCOPED_TRACE(option);
        const std::string out = std::string("OUT") + (option[2] == 'p' ? ".png" : ".XPT");
        writeBytes(work / out, oldPng);
        ChildOptions o;
        o.args = {VESPERLYN_EXE, "render", "M.FRC", option, out};
        o.workDir = work.string();
        o.fileSizeLimit = 1000;
        const ChildResult r = runChild(o);
        EXPECT_EQ(r.exitCode, 2) << r.describe();
        EXPECT_NE(r.err.find(out + ": File too large"), std::string::npos) << r.err;
        EXPECT_EQ(readBytes(work / out), oldPng);
    }
    EXPECT_EQ(listing(work), (std::vector<std::string>{"M.FRC", "OUT.XPT", "OUT.png"}));
}

TEST(FailedSave, BatchRenderChecksEveryOutputBeforeWritingAny) {
    // The picture file may be written, the PNG's folder not: a render that wrote the one
    // and only then found out about the other would replace the old picture file.
    const fs::path work = scratchFolder();
    writeText(work / "M.FRC",
              "1\r\n80\r\n1\r\n0\r\n0\r\n0\r\n0\r\n-2\r\n2\r\n"
              "-2\r\n2\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n");
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    writeBytes(work / "OUT.XPT", old);
    fs::create_directories(work / "closed");
    ASSERT_EQ(::chmod(work.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((work / "closed").c_str(), 0555), 0);
    const std::string exe = runnableByNobody(VESPERLYN_EXE);
    ChildOptions o;
    o.args = {exe, "render", "M.FRC", "--xpt", "OUT.XPT", "--png", "closed/OUT.png"};
    o.workDir = work.string();
    o.unprivileged = true;
    const ChildResult r = runChild(o);
    ::chmod(work.c_str(), 0755);
    if (exe != VESPERLYN_EXE) fs::remove_all(fs::path(exe).parent_path());
    EXPECT_EQ(r.exitCode, 2) << r.describe();
    EXPECT_EQ(r.err, "vesperlyn render: closed/OUT.png: Permission denied\n");
    EXPECT_EQ(readBytes(work / "OUT.XPT"), old);
    EXPECT_EQ(listing(work), (std::vector<std::string>{"M.FRC", "OUT.XPT", "closed"}));
    EXPECT_TRUE(listing(work / "closed").empty());
}

namespace {

// The program started by a shell that first runs `setup` from `base` (which may go into
// a folder and remove it), with HOME a folder of its own: a save must land where the
// program was started, or be refused there, and never land at home.
SaveRun runSaveAfter(const fs::path& base, const std::string& setup, const fs::path& home,
                     const fs::path& shots, const std::string& keys) {
    ChildOptions o;
    o.args = {"/bin/sh",     "-c",         setup + " && exec \"$0\" \"$@\"",
              VESPERLYN_EXE, "--headless", "--keys",
              keys,          "--shots",    shots.string(),
              "--timeout",   "60"};
    o.workDir = base.string();
    o.environment = {{"HOME", home.string()}};
    o.timeLimitSeconds = 240;
    return SaveRun{runChild(o), shots};
}

}  // namespace

TEST(FailedSave, AStartFolderThatWasRemovedIsNotSwappedForHome) {
    const fs::path work = scratchFolder();
    const fs::path shots = work.parent_path() / (work.filename().string() + "-shots");
    fs::create_directories(work / "home");
    fs::create_directories(work / "gone");
    SaveRun run =
        runSaveAfter(work, "cd gone && rmdir ../gone", work / "home", shots, saveScript(0, "PIC"));
    EXPECT_EQ(run.child.exitCode, 0) << run.child.describe() << "\n" << run.child.err;
    EXPECT_TRUE(reportShows(run, "PIC.FRC: No such file or directory"));
    EXPECT_TRUE(listing(work / "home").empty()) << "the save landed in the home folder";
    EXPECT_EQ(listing(work), (std::vector<std::string>{"home"}));
}

TEST(FailedSave, AStartFolderDeeperThanAPathMayBeKeepsTheSave) {
    // 25 folders of 200 characters: more than the 4096 bytes a path may have.
    const fs::path work = scratchFolder();
    const fs::path shots = work.parent_path() / (work.filename().string() + "-shots");
    const std::string removeDeep = "rm -rf '" + (work / "deep").string() + "'";
    ASSERT_EQ(std::system(removeDeep.c_str()), 0);  // a path this long is beyond remove_all
    fs::create_directories(work / "home");
    const std::string part(200, 'd');
    const std::string setup = "mkdir deep && cd deep && for i in $(seq 25); do mkdir " + part +
                              " && cd -P " + part + " || exit 1; done";
    SaveRun run = runSaveAfter(work, setup, work / "home", shots, saveScript(0, "PIC"));
    EXPECT_EQ(run.child.exitCode, 0) << run.child.describe() << "\n" << run.child.err;
    EXPECT_TRUE(listing(work / "home").empty()) << "the save landed in the home folder";
    // The pair is in the deepest folder, found one folder at a time.
    int folder = ::open((work / "deep").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 25 && folder >= 0; ++i) {
        const int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = next;
    }
    ASSERT_GE(folder, 0);
    struct stat st {};
    EXPECT_EQ(::fstatat(folder, "PIC.FRC", &st, 0), 0)
        << "no parameter file where the program was started";
    EXPECT_EQ(::fstatat(folder, "PIC.XPT", &st, 0), 0)
        << "no picture where the program was started";
    ::close(folder);
    EXPECT_EQ(std::system(removeDeep.c_str()), 0);
}
