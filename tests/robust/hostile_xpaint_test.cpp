// X-Paint pictures from a hostile world, through the loader the file browser uses:
// every mode byte, a palette or a pair cut short, runs of length 0 and 254, more columns
// than the screen, and a file of hundreds of megabytes. Each loads in bounded time and
// memory and puts exactly the file's pixels on the screen, nothing beyond it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "child.h"
#include "platform/pngio.h"
#include "scratch.h"
#include "unit/files/rig.h"

using namespace vesper;
using vesper::test::Rig;
using vesper::test::ScratchFolder;

namespace {

std::vector<uint8_t> header(int mode, int paletteBytes) {
    std::vector<uint8_t> b = {'X', 'P', '3', '0', static_cast<uint8_t>(mode)};
    for (int i = 0; i < paletteBytes; ++i) b.push_back(static_cast<uint8_t>((i * 7) & 63));
    return b;
}

void append(std::vector<uint8_t>& b, std::initializer_list<int> bytes) {
    for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
}

// Loads PIC.FRC (one cheap iteration per pixel, so a render from it costs nothing) with
// `picture` as PIC.XPT, the menus choosing 320x200x16.
void loadWith(Rig& rig, const std::vector<uint8_t>& picture) {
    test::writeParameterFile("PIC.FRC", 1, '1', 1);
    test::writeBytes("PIC.XPT", picture);
    rig.settings.videoModeIndex = 3;
    rig.host.type("{Enter}");  // for the elapsed-time box of a render
    rig.fileName = "PIC.FRC";
    BrowseEnv env = rig.browse();
    loadFiles(env);
}

int pixel(const Rig& rig, int x, int y) { return rig.video.getPixel(x, y); }

}  // namespace

TEST(HostileXPaint, EveryModeByte) {
    ScratchFolder folder;
    for (int mode = 0; mode <= 255; ++mode) {
        SCOPED_TRACE("mode byte " + std::to_string(mode));
        const int colours = mode == 4 ? 4 : mode == 8 ? 2 : mode == 19 ? 256 : 16;
        std::vector<uint8_t> file = header(mode, 3 * colours);
        append(file, {5, 10, 255, 255});
        Rig rig;
        loadWith(rig, file);
        const bool vgaGraphics =
            mode == 4 || mode == 13 || mode == 14 || mode == 16 || mode == 18 || mode == 19;
        if (vgaGraphics) {
            EXPECT_NE(rig.graphicsModeOk, 0);
            EXPECT_EQ(rig.video.mode(), mode);
            const int colour =
                rig.video.numColors() == 4 ? 5 % 3 + 1 : 5;  // 5 brought into a 4-colour mode
            EXPECT_EQ(pixel(rig, 0, 9), colour);
            EXPECT_EQ(pixel(rig, 0, 10), 0);
            EXPECT_EQ(pixel(rig, 1, 0), 0);
        } else if (mode == 8) {
            EXPECT_EQ(rig.graphicsModeOk, 0) << "a Hercules picture cannot be shown on a VGA";
        } else {
            // Not a picture of this kind: the parameters are rendered in the menus' mode.
            EXPECT_NE(rig.graphicsModeOk, 0);
            EXPECT_EQ(rig.video.mode(), 13);
        }
    }
}

TEST(HostileXPaint, DamagedAndOversizedData) {
    ScratchFolder folder;
    {
        SCOPED_TRACE("palette cut short: six entries, no pixels");
        Rig rig;
        loadWith(rig, header(13, 20));
        EXPECT_EQ(rig.video.mode(), 13);
        EXPECT_EQ(rig.video.palette()[1], 21u + 256 * 28 + 65536 * 35);
        EXPECT_EQ(rig.video.palette()[6], defaultPalette(Adapter::Vga, 13)[6]);
        EXPECT_EQ(std::count(rig.video.pixels().begin(), rig.video.pixels().end(), 0),
                  static_cast<long>(rig.video.pixels().size()));
    }
    {
        SCOPED_TRACE("pair cut in half");
        Rig rig;
        std::vector<uint8_t> file = header(13, 48);
        append(file, {3, 4, 9});
        loadWith(rig, file);
        EXPECT_EQ(pixel(rig, 0, 3), 3);
        EXPECT_EQ(pixel(rig, 0, 4), 0) << "half a pair draws nothing";
    }
    {
        SCOPED_TRACE("runs of length 0, 254 and the column end");
        Rig rig;
        std::vector<uint8_t> file = header(13, 48);
        append(file, {7, 0, 2, 3, 9, 0, 4, 254, 6, 254, 1, 255, 8, 1});
        loadWith(rig, file);
        EXPECT_EQ(pixel(rig, 0, 0), 2);
        EXPECT_EQ(pixel(rig, 0, 2), 2);
        EXPECT_EQ(pixel(rig, 0, 3), 4) << "a run of 0 covers nothing";
        EXPECT_EQ(pixel(rig, 0, 199), 4) << "a run of 254 is cut at the last row";
        EXPECT_EQ(pixel(rig, 1, 0), 8);
        EXPECT_EQ(pixel(rig, 1, 1), 0);
    }
    {
        SCOPED_TRACE("more columns than the screen");
        Rig rig;
        std::vector<uint8_t> file = header(4, 12);
        for (int x = 0; x < 400; ++x) append(file, {x % 3 + 1, 200, 255, 255});
        loadWith(rig, file);
        ASSERT_EQ(rig.video.width(), 320);
        for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(rig, x, 199), x % 3 + 1) << "column " << x;
    }
}

TEST(HostileXPaint, HundredsOfMegabytesLoadInBoundedMemory) {
    // 300 MB of whole columns: the first 320 fill the screen, the rest lie beyond it.
    const auto work = robust::scratchFolder();
    {
        std::FILE* f = std::fopen((work / "BIG.XPT").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> head = header(13, 48);
        std::fwrite(head.data(), 1, head.size(), f);
        std::vector<uint8_t> block;
        for (int x = 0; x < 1 << 16; ++x)
            append(block, {x % 15 + 1, 128, x % 15 + 1, 72, 255, 255});
        const std::size_t target = 300u << 20;
        for (std::size_t written = 0; written < target; written += block.size())
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        std::fclose(f);
    }
    {
        ScratchFolder unused;  // writeParameterFile writes in the current folder
        test::writeParameterFile("BIG.FRC", 1, '1', 1);
        std::filesystem::copy_file("BIG.FRC", work / "BIG.FRC");
    }

    // The browser lists BIG.FRC first; loading it shows the picture.
    robust::ChildOptions o;
    o.args = {VESPERLYN_EXE, "--headless",
              "--keys",      "{Left}{Enter}1{shot big}7{Esc}",
              "--shots",     (work / "shots").string()};
    o.workDir = work.string();
    o.timeLimitSeconds = 120;
    const robust::ChildResult run = robust::runChild(o);
    ASSERT_EQ(run.exitCode, 0) << run.describe() << "\n" << run.err;
    std::string error;
    auto shot = readIndexedPng((work / "shots" / "big.png").string(), &error);
    ASSERT_TRUE(shot) << error;
    ASSERT_EQ(shot->width, 320);
    for (int x = 300; x < 320; ++x)  // right of the post-render menu's corner
        for (int y = 0; y < 200; y += 50)
            ASSERT_EQ(shot->pixels[static_cast<std::size_t>(y * 320 + x)], x % 15 + 1)
                << x << ", " << y;
    // A file held in memory whole would take 300 MB; what the reader keeps is a few.
    std::printf("loading a 300 MB picture: peak memory %ld kB, %.2f s\n", run.peakRssKb,
                run.seconds);
    EXPECT_LT(run.peakRssKb, 250 * 1024) << "peak memory " << run.peakRssKb << " kB";
    std::filesystem::remove(work / "BIG.XPT");
}
