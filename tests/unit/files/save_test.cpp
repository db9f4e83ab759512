/*
 * Saves pictures and settings to real files in a scratch folder, loads them into a second Rig, and
 * makes saves fail or die part way to see that the files on disk still belong together. Every test
 * makes its ScratchFolder first, so relative names land there and the folder is removed last.
 * paint puts a known picture on the screen, saveFiles takes it through rig.render, and loadFiles
 * fills a fresh Rig through its BrowseEnv. A save that is meant to fail needs a key queued
 * beforehand, because it shows a message and waits.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "files/xpaint.h"
#include "palette/palette.h"
#include "platform/pngio.h"
#include "rig.h"

using namespace vesper;
using namespace vesper::test;

namespace {

// A graphics screen with something on it.
void paint(Rig& rig, int mode) {
    rig.video.setVideoMode(mode);
    // Both fields hold the last coordinate, not the size: a 320 by 200 mode gives 319 and 199, so
    // the loops include their upper ends.
    rig.screenWidth = rig.video.width() - 1;
    rig.screenHeight = rig.video.height() - 1;
    // Blocks of 10 by 10 pixels change colour along both axes: pixel (25, 13) gets 2 + 1 = 3.
    for (int x = 0; x <= rig.screenWidth; ++x)
        for (int y = 0; y <= rig.screenHeight; ++y)
            rig.video.putPixel(x, y, (x / 10 + y / 10) % rig.video.numColors());
}

}  // namespace

TEST(Save, WritesBothFilesUnderTheTypedNameAndTheyLoadBack) {
    ScratchFolder folder;
    Rig rig;
    paint(rig, 19);
    // Red is in the low byte, then green, then blue: this is red 63, green 10, blue 0.
    rig.video.remapPalette(7, 63 + 256 * 10);
    rig.settings.fractalType = 3;
    rig.settings.viewLeft = -1.25;
    rig.method = 'G';
    rig.state.resumeY = 42;
    IoResult r = saveFiles("SPIRAL.FRC", rig.render, false);
    ASSERT_TRUE(r.ok) << r.message;
    // The extension goes after whatever was typed.
    EXPECT_TRUE(std::filesystem::exists("SPIRAL.FRC.FRC"));
    EXPECT_TRUE(std::filesystem::exists("SPIRAL.FRC.XPT"));
    EXPECT_FALSE(std::filesystem::exists("SPIRAL.FRC"));
    EXPECT_EQ(readBytes("SPIRAL.FRC.XPT"), encodePicture(rig.video));

    Rig other;
    other.fileName = "SPIRAL.FRC.FRC";
    BrowseEnv env = other.browse();
    loadFiles(env);
    EXPECT_EQ(other.video.pixels(), rig.video.pixels());
    EXPECT_EQ(other.video.palette()[7], rig.video.palette()[7]);
    EXPECT_EQ(other.settings.fractalType, 3);
    EXPECT_EQ(other.settings.viewLeft, -1.25);
    EXPECT_EQ(other.method, 'G');
    EXPECT_EQ(other.state.resumeY, 42);
    // A Rig starts with fullView true, so false here must have come from the load.
    EXPECT_FALSE(other.fullView);
}

TEST(Save, FailureIsShownOnTheScreenAndReturned) {
    ScratchFolder folder;
    Rig rig;
    ASSERT_GE(rig.video.registerFont(fontPath()), 0);
    paint(rig, 18);
    const std::vector<uint8_t> before = rig.video.pixels();
    bool boxShown = false;
    // Compares the screen while the save waits for its key; once saveFiles returns, the picture is
    // back and the box can no longer be seen.
    rig.host.onRead = [&] { boxShown = rig.video.pixels() != before; };
    rig.host.add(extended(72));  // an extended key: its scan code is taken too
    IoResult r = saveFiles("missing/PIC", rig.render, true);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("PIC.FRC"), std::string::npos) << r.message;
    EXPECT_TRUE(boxShown) << "a message over the picture while waiting for the key";
    EXPECT_EQ(rig.video.pixels(), before) << "the picture comes back after the key";
    EXPECT_TRUE(rig.host.exhausted());
    EXPECT_FALSE(std::filesystem::exists("missing"));
}

TEST(Save, FailedSaveKeepsTheOldFilesWhole) {
    ScratchFolder folder;
    const std::vector<uint8_t> oldPicture = {'X', 'P', '3', '0', 13, 1, 2, 3};
    const std::vector<uint8_t> oldParams = {'1', '\r', '\n'};

    // A parameter file that cannot be replaced (a folder stands in its place): no
    // picture is written either.
    ::mkdir("A.FRC", 0755);
    writeBytes("A.XPT", oldPicture);
    Rig rig;
    paint(rig, 13);
    rig.host.type("{Enter}");
    EXPECT_FALSE(saveFiles("A", rig.render, true).ok);
    EXPECT_EQ(readBytes("A.XPT"), oldPicture);

    // A picture that cannot be written in full (the file-size limit stops it half way)
    // leaves the old pair as it was.
    writeBytes("B.FRC", oldParams);
    writeBytes("B.XPT", oldPicture);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // The copy keeps the hard limit as it was, so the process may raise the soft one again
    // afterwards.
    rlimit small = saved;
    small.rlim_cur = 1000;  // room for the parameters, not for the picture
    ::setrlimit(RLIMIT_FSIZE, &small);
    rig.host.type("{Enter}");
    // Each of the 320 columns has 20 runs of 10 pixels, 42 bytes with its end mark, so the picture
    // needs 5 + 48 + 320 * 42 = 13493 bytes and runs into the limit of 1000. The limit holds for
    // the whole process, so it is lifted before the checks.
    IoResult r = saveFiles("B", rig.render, true);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("B.XPT"), std::string::npos) << r.message;
    EXPECT_EQ(readBytes("B.XPT"), oldPicture);
    EXPECT_EQ(readBytes("B.FRC"), oldParams)
        << "the pair is kept: no new parameters beside the old picture";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.FRC", "A.XPT", "B.FRC", "B.XPT"}))
        << "no half-written file is left behind";
}

TEST(Save, ASaveKilledBetweenItsRenamesIsFinishedByTheNextLoad) {
    ScratchFolder folder;
    Rig old;
    paint(old, 13);
    old.settings.fractalType = 1;
    ASSERT_TRUE(saveFiles("P", old.render, true).ok);

    // Another fractal and picture under the same name, killed once the parameter file is
    // replaced and before the picture is.
    Rig rig;
    paint(rig, 19);
    rig.settings.fractalType = 3;
    // The child gets its own copy of rig, and the parent's copy keeps the picture that the load
    // must produce.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Set in the child alone. SIGKILL cannot be caught, so no destructor or clean-up runs and
        // the files stay just as they were at that step.
        rig.pc.files.atWriteStep = [](WriteStep step) {
            if (step == WriteStep::Replaced) ::kill(::getpid(), SIGKILL);
        };
        // If the kill does not come, _exit ends the child without destructors, so it cannot remove
        // the parent's scratch folder, and the normal exit then fails the signal check below.
        saveFiles("P", rig.render, true);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    Rig loaded;
    loaded.fileName = "P.FRC";
    BrowseEnv env = loaded.browse();
    loadFiles(env);
    EXPECT_EQ(loaded.settings.fractalType, 3);
    EXPECT_EQ(loaded.video.mode(), 19);
    EXPECT_EQ(loaded.video.pixels(), rig.video.pixels())
        << "the new parameters beside the old picture";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"P.FRC", "P.XPT", "P.png"}));
}

TEST(Save, ThePngIsPartOfTheSaveAndTheNoteNamesAllThree) {
    ScratchFolder folder;
    Rig rig;
    paint(rig, 13);
    rig.video.remapPalette(5, 63 + 256 * 20 + 65536 * 40);
    ::mkdir("sub", 0755);
    ASSERT_TRUE(saveFiles("sub/../sub/S", rig.render, true).ok);
    std::string error;
    const auto png = readIndexedPng("sub/S.png", &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->width, 320);
    EXPECT_EQ(png->height, 200);
    EXPECT_EQ(png->pixels, rig.video.pixels());
    ASSERT_EQ(png->palette.size(), 16u);
    // 63 becomes 255, 20 becomes 81 (0x51) and 40 becomes 162 (0xA2). Red is in the high byte
    // here, the reverse of the value given to remapPalette.
    EXPECT_EQ(png->palette[5], 0xFF51A2u) << "the palette as displayed, 6 bits made 8";
    EXPECT_EQ(rig.pc.note, (std::vector<std::string>{"Saved S.FRC, S.XPT and S.png",
                                                     "in " + folder.path() + "/sub"}));

    // The PNG cannot be written (a folder holds its name): the pair beside it is kept
    // and nothing is said to have been saved.
    rig.pc.note.clear();
    const std::vector<uint8_t> oldParams = readBytes("sub/S.FRC");
    const std::vector<uint8_t> oldPicture = readBytes("sub/S.XPT");
    ASSERT_EQ(std::filesystem::remove("sub/S.png") && ::mkdir("sub/S.png", 0755) == 0, true);
    // Another mode gives other bytes, so the old files cannot match below by having been written
    // again.
    paint(rig, 19);
    rig.host.type("{Enter}");
    const IoResult r = saveFiles("sub/S", rig.render, true);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("S.png"), std::string::npos) << r.message;
    EXPECT_EQ(readBytes("sub/S.FRC"), oldParams);
    EXPECT_EQ(readBytes("sub/S.XPT"), oldPicture);
    EXPECT_TRUE(rig.pc.note.empty());
}
