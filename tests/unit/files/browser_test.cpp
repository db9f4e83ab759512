#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "files/xpaint.h"
#include "palette/palette.h"
#include "rig.h"

using namespace vesper;
using namespace vesper::test;

namespace {

constexpr uint8_t kUpScan = 72, kDownScan = 80;

// Three parameter files and a folder holding a fourth.
struct Tree {
    ScratchFolder folder;
    Tree() {
        writeParameterFile("A.FRC", 1);
        writeParameterFile("b.frc", 2);
        writeParameterFile("C.Frc", 7);
        writeBytes("notes.txt", {'x'});
        ::mkdir("sub", 0755);
        writeParameterFile("sub/D.FRC", 4);
    }
};

void browse(Rig& rig) {
    BrowseEnv env = rig.browse();
    browseFiles(env);
}

// Runs `load` in a child process and answers its exit code. A child still waiting after
// half a minute (on a FIFO, say) is ended by its alarm and answers -1.
int inChild(const std::function<int()>& load) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        ::_exit(load());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Browser, ListsFilesThenFoldersThenDrivesInAFrame) {
    Tree tree;
    Rig rig;
    rig.startDirectory = tree.folder.path();
    std::vector<std::string> shown;
    rig.host.onRead = [&] {
        const long read = rig.host.reads;
        if (read != 0) return;
        for (int y = 4; y <= 12; ++y) shown.push_back(cells(rig.video, y, 3, 30));
        // Colours: the highlighted first entry light grey on blue, the rest black on grey.
        EXPECT_EQ(rig.video.cell(4, 5).fg, 7);
        EXPECT_EQ(rig.video.cell(4, 5).bg, 1);
        EXPECT_EQ(rig.video.cell(4, 6).fg, 0);
        EXPECT_EQ(rig.video.cell(4, 6).bg, 7);
        EXPECT_EQ(rig.video.cell(29, 6).bg, 7) << "the frame's inside is light grey";
    };
    rig.host.type("{Esc}");
    browse(rig);
    const std::string bar(26, '\xCD');
    std::vector<std::string> expected = {
        "\xC9" + bar + "\xBB",
        "\xBA"
        "1. A.FRC                  \xBA",
        "\xBA"
        "2. b.frc                  \xBA",
        "\xBA"
        "3. C.Frc                  \xBA",
        "\xBA"
        "4. .                      \xBA",
        "\xBA"
        "5. ..                     \xBA",
        "\xBA"
        "6. sub                    \xBA",
        "\xBA"
        "7. /                      \xBA",
        "\xBA"
        "8. ~                      \xBA",
    };
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown, expected);
    // Escape repaints the frame's area from the backdrop (black at start).
    EXPECT_EQ(rig.lastKey, 27);
    EXPECT_EQ(rig.video.cell(3, 4).ch, 223);
    EXPECT_EQ(rig.video.cell(30, 13).ch, 223);
    EXPECT_EQ(rig.video.cell(30, 13).bg, 0);
}

TEST(Browser, RootFolderHasNoDotEntries) {
    Rig rig;
    rig.startDirectory = "/";
    std::vector<std::string> names;
    rig.host.onRead = [&] {
        for (int y = 5; y < rig.video.textRows(); ++y) names.push_back(cells(rig.video, y, 4, 29));
    };
    rig.host.type("{Esc}");
    ScratchFolder keepCwd;  // the browser leaves the current folder where it went
    browse(rig);
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) {
        EXPECT_EQ(n.find(". . "), std::string::npos) << n;
        EXPECT_EQ(n.find(". .. "), std::string::npos) << n;
    }
}

TEST(Browser, NumberKeysFoldersAndParentAndEscapeOnAFolder) {
    Tree tree;
    Rig rig;
    rig.startDirectory = tree.folder.path();
    std::string firstListed;
    rig.host.onRead = [&] {
        const long read = rig.host.reads;
        if (read == 1) firstListed = cells(rig.video, 5, 4, 12);
    };
    // "6" enters sub; Down Down highlights ".." there (1 D.FRC, 2 ., 3 ..); Enter goes back
    // up; Down x5 highlights "sub" and Escape leaves without entering it.
    rig.host.type("6");
    rig.host.add(extended(kDownScan));
    rig.host.add(extended(kDownScan));
    rig.host.type("{Enter}");
    for (int i = 0; i < 5; ++i) rig.host.add(extended(kDownScan));
    rig.host.type("{Esc}");
    browse(rig);
    EXPECT_EQ(firstListed, "1. D.FRC ");
    EXPECT_EQ(rig.pc.files.currentDirectory(), tree.folder.path());
    EXPECT_EQ(rig.lastKey, 27);
    EXPECT_EQ(rig.graphicsModeOk, 0) << "nothing was loaded";

    // With three files "4" chooses the first folder entry, ".", which lists the folder again.
    Rig again;
    again.startDirectory = tree.folder.path();
    int listings = 0;
    again.host.onRead = [&] {
        if (again.video.cell(4, 5).bg == 1) ++listings;  // highlight back on entry 1
    };
    again.host.type("4");
    again.host.type("{Esc}");
    browse(again);
    EXPECT_EQ(listings, 2);
    EXPECT_EQ(again.pc.files.currentDirectory(), tree.folder.path());
}

TEST(Browser, UpAndDownStopAtTheEnds) {
    Tree tree;
    Rig rig;
    rig.startDirectory = tree.folder.path();
    rig.host.add(extended(kUpScan));  // stays on 1
    rig.host.add(extended(kDownScan));
    rig.host.type("{Enter}");  // chooses 2, b.frc
    browse(rig);
    EXPECT_EQ(rig.fileName, "b.frc");
    EXPECT_EQ(rig.settings.fractalType, 2);
}

TEST(Browser, KeysBeyondTheListChooseTheHighlight) {
    ScratchFolder folder;
    for (int i = 1; i <= 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.FRC", i);
        writeParameterFile(name, static_cast<int16_t>(i % 9 + 1));
    }
    struct Case {
        std::string keys;
        const char* file;
    };
    // ":" is 10 and "A" 17; "z" (74) is past the 24 entries and takes the highlight.
    for (const Case& c :
         {Case{":", "F10.FRC"}, Case{"A", "F17.FRC"}, Case{"z", "F01.FRC"}, Case{"9", "F09.FRC"}}) {
        Rig rig;
        rig.startDirectory = folder.path();
        rig.host.type(c.keys);
        browse(rig);
        EXPECT_EQ(rig.fileName, c.file) << c.keys;
    }
}

TEST(Browser, LongListingsScrollInsideTheScreen) {
    ScratchFolder folder;
    for (int i = 1; i <= 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%02d.FRC", i);
        writeParameterFile(name, 1);
    }
    Rig rig;  // 25 rows: 20 entries fit between the frame's lines
    rig.startDirectory = folder.path();
    for (int i = 0; i < 40; ++i) rig.host.add(extended(kDownScan));
    std::string bottomRow, litRow;
    rig.host.onRead = [&] {
        const long read = rig.host.reads;
        if (read != 80) return;  // after the 40th Down: entry 41 highlighted
        bottomRow = cells(rig.video, 25, 3, 30);
        for (int y = 5; y <= 24; ++y)
            if (rig.video.cell(4, y).bg == 1) litRow = cells(rig.video, y, 4, 14);
    };
    rig.host.type("{Enter}");
    browse(rig);
    EXPECT_EQ(bottomRow, "\xC8" + std::string(26, '\xCD') + "\xBC");
    EXPECT_EQ(litRow, "41. P41.FRC");
    EXPECT_EQ(rig.fileName, "P41.FRC");
}

TEST(Browser, FolderThatCannotBeEnteredLeavesTheCurrentOne) {
    ScratchFolder folder;
    ::mkdir("gone", 0755);
    Rig rig;
    rig.startDirectory = folder.path();
    std::string relisted;
    rig.host.onRead = [&] {
        const long read = rig.host.reads;
        if (read == 0) std::filesystem::remove("gone");  // removed after it was listed
        if (read == 1) relisted = cells(rig.video, 7, 4, 10);
    };
    rig.host.type("3");  // 1 ., 2 .., 3 gone
    rig.host.type("{Esc}");
    browse(rig);
    EXPECT_EQ(rig.pc.files.currentDirectory(), folder.path());
    EXPECT_EQ(relisted, "3. /   ") << "listed again without it";
}

TEST(Loader, PictureComesBackInItsOwnModeAndPalette) {
    ScratchFolder folder;
    // A 320x200 picture saved beside SPIRAL.FRC, with ".xpt" in lower case.
    Video painter;
    painter.setVideoMode(13);
    for (int x = 0; x < 320; ++x)
        for (int y = 0; y < 200; ++y) painter.putPixel(x, y, (x * y) % 15 + 1);
    painter.remapPalette(5, 1 + 256 * 2 + 65536 * 3);
    writeBytes("SPIRAL.xpt", encodePicture(painter));
    writeParameterFile("SPIRAL.FRC", 6, 'B');

    Rig rig;
    rig.settings.videoModeIndex = 7;  // 640x480 chosen in the menus
    rig.state.resumeX = 11;
    rig.startDirectory = folder.path();
    rig.host.type("1");
    browse(rig);
    EXPECT_EQ(rig.graphicsModeOk, 1);
    EXPECT_EQ(rig.graphicsModeNumber, 13);
    EXPECT_EQ(rig.video.mode(), 13);
    EXPECT_EQ(rig.screenWidth, 319);
    EXPECT_EQ(rig.screenHeight, 199);
    EXPECT_EQ(rig.video.pixels(), painter.pixels());
    EXPECT_EQ(rig.video.palette()[5], painter.palette()[5]);
    EXPECT_EQ(rig.settings.fractalType, 6);
    EXPECT_EQ(rig.method, 'B');
    EXPECT_EQ(rig.state.resumeX, 0) << "the stored resume position stays for Resume";
    EXPECT_EQ(rig.menuSaveBuffer.size(), rig.video.imageSize(0, 0, 250, 75));
    // The loaded window is in force: the mapping was rebuilt for it.
    EXPECT_DOUBLE_EQ(rig.engine.xCoord(0), -2);
    EXPECT_NEAR(rig.engine.xCoord(319), 2, 1e-9);
}

TEST(Loader, WithoutAUsablePictureRendersInTheChosenMode) {
    ScratchFolder folder;
    writeParameterFile("NOPIC.FRC", 1, '1');
    writeParameterFile("BAD.FRC", 1, '1');
    writeBytes("BAD.XPT", {'X', 'P', '3', '1', 18, 0, 0, 0});  // not a picture
    for (const char* name : {"NOPIC.FRC", "BAD.FRC"}) {
        Rig rig;
        rig.settings.videoModeIndex = 7;
        rig.fileName = name;
        rig.host.type("{Enter}");  // closes the elapsed-time box of the render
        BrowseEnv env = rig.browse();
        loadFiles(env);
        EXPECT_EQ(rig.graphicsModeOk, 1) << name;
        EXPECT_EQ(rig.graphicsModeNumber, 18);
        EXPECT_EQ(rig.video.mode(), 18);
        EXPECT_EQ(rig.screenWidth, 639);
        EXPECT_EQ(rig.screenHeight, 479);
        EXPECT_EQ(rig.menuSaveBuffer.size(), rig.video.imageSize(0, 0, 250, 75));
    }
}

TEST(Loader, PictureInAModeTheAdapterLacksReportsIt) {
    ScratchFolder folder;
    Video vga;
    vga.setVideoMode(19);
    writeBytes("V.XPT", encodePicture(vga));
    writeParameterFile("V.FRC", 1);
    Rig rig(Adapter::Cga);
    rig.settings.videoModeIndex = 4;
    rig.fileName = "V.FRC";
    BrowseEnv env = rig.browse();
    loadFiles(env);
    EXPECT_EQ(rig.graphicsModeOk, 0);
    EXPECT_EQ(rig.graphicsModeNumber, 19);
    EXPECT_FALSE(rig.video.isGraphics());
}

TEST(Loader, AFileThatIsNotARegularFileCountsAsMissing) {
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo("F.FRC", 0644), 0);
    writeParameterFile("G.FRC", 3, '1', 40);
    ASSERT_EQ(::mkfifo("G.XPT", 0644), 0);
    // The parameter file a FIFO: the settings stay as they were, and they are rendered.
    EXPECT_EQ(inChild([] {
                  Rig rig;
                  rig.settings.fractalType = 5;
                  rig.settings.maxIterations = 40;
                  applyTypeDefaults(rig.settings);
                  rig.settings.videoModeIndex = 3;
                  rig.fileName = "F.FRC";
                  rig.host.type("{Enter}");  // closes the elapsed-time box of the render
                  BrowseEnv env = rig.browse();
                  loadFiles(env);
                  return rig.settings.fractalType == 5 && rig.graphicsModeOk == 1 &&
                                 rig.video.mode() == 13
                             ? 0
                             : 1;
              }),
              0);
    // The picture a FIFO: the parameters are read and rendered, as with no picture.
    EXPECT_EQ(inChild([] {
                  Rig rig;
                  rig.settings.videoModeIndex = 3;
                  rig.fileName = "G.FRC";
                  rig.host.type("{Enter}");
                  BrowseEnv env = rig.browse();
                  loadFiles(env);
                  const auto& p = rig.video.pixels();
                  const bool drawn =
                      std::any_of(p.begin(), p.end(), [](uint8_t c) { return c != 0; });
                  return rig.settings.fractalType == 3 && rig.graphicsModeOk == 1 && drawn ? 0 : 1;
              }),
              0);
}
