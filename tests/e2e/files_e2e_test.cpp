// Keeping pictures, through the whole program: render, save, load it back in the file
// browser; a parameter file without its picture rendered again; the text-mode render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "e2e.h"
#include "platform/pngio.h"

namespace {

namespace fs = std::filesystem;

// From the start-up bar: Left three times reaches Render. After a render the bar comes
// back on Inside with its box open: Right three times reaches Load file.
const std::string kRender = "{Left}{Left}{Left}{Enter}";
const std::string kLoadAfterRender = "{Right}{Right}{Right}{Enter}";

std::size_t countNonZero(const std::vector<uint8_t>& pixels) {
    std::size_t n = 0;
    for (uint8_t p : pixels) n += p != 0;
    return n;
}

}  // namespace

TEST(KeepingPictures, SavedPictureLoadsBackPixelForPixel) {
    for (const std::string method : {"T", "B"}) {
        // Render, close the elapsed-time box, save as TEST, back to the menus, load
        // TEST.FRC (the only parameter file, entry 1), back, leave.
        e2e::Run run = e2e::runHeadless(kRender + method + "{Space}{shot rendered}2TEST{Enter}7" +
                                        kLoadAfterRender + "{shot browser}1{shot loaded}7{Esc}");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::exists(run.workDir / "TEST.FRC"));
        EXPECT_TRUE(fs::exists(run.workDir / "TEST.XPT"));
        EXPECT_TRUE(e2e::rowIs(run, "browser", 5, "1. TEST.FRC", 4));

        auto rendered = e2e::picture(run, "rendered");
        auto loaded = e2e::picture(run, "loaded");
        ASSERT_TRUE(rendered && loaded);
        EXPECT_EQ(loaded->width, 320);
        EXPECT_EQ(loaded->height, 200);
        EXPECT_EQ(loaded->pixels, rendered->pixels) << method;
        EXPECT_EQ(loaded->palette, rendered->palette);
        EXPECT_GT(countNonZero(rendered->pixels), 30000u) << "a picture, not an empty screen";

        // The saved file converted to PNG holds what the screen showed (the menu in the
        // corner was not saved with it).
        const fs::path png = run.workDir / "converted.png";
        const std::string command = std::string(VESPERLYN_EXE) + " convert " +
                                    (run.workDir / "TEST.XPT").string() + " " + png.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string error;
        auto converted = vesper::readIndexedPng(png.string(), &error);
        ASSERT_TRUE(converted) << error;
        ASSERT_EQ(converted->pixels.size(), rendered->pixels.size());
        std::size_t differing = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (x > 250 || y > 75)
                    differing += converted->pixels[static_cast<std::size_t>(y * 320 + x)] !=
                                 rendered->pixels[static_cast<std::size_t>(y * 320 + x)];
        EXPECT_EQ(differing, 0u) << method;
    }
}

TEST(KeepingPictures, ParameterFileWithoutPictureIsRenderedAsTheBatchCommandDoes) {
    const std::string frc =
        "7\r\n40\r\nT\r\n0.000000000000000000\r\n0.000000000000000000\r\n-2.000000000000000000\r\n"
        "2.000000000000000000\r\n-1.500000000000000000\r\n1."
        "500000000000000000\r\n5\r\n0\r\n1\r\n2\r\n"
        "NO\r\nNO\r\nYES\r\n";
    e2e::RunOptions options;
    options.files.push_back({"NEWTON.FRC", frc});
    // Load file on the start-up bar, entry 1; the render ends with the elapsed-time
    // box, which a key closes.
    e2e::Run run = e2e::runHeadless("{Left}{Enter}1{Space}{shot loaded}7{Esc}", options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto loaded = e2e::picture(run, "loaded");
    ASSERT_TRUE(loaded);
    // Rendered in the mode chosen at start-up on a VGA, 320x200x256.
    ASSERT_EQ(loaded->width, 320);
    ASSERT_EQ(loaded->height, 200);

    const fs::path png = run.workDir / "batch.png";
    const std::string command = std::string(VESPERLYN_EXE) + " render " +
                                (run.workDir / "NEWTON.FRC").string() + " --png " + png.string() +
                                " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    auto batch = vesper::readIndexedPng(png.string(), &error);
    ASSERT_TRUE(batch) << error;
    ASSERT_EQ(batch->pixels.size(), loaded->pixels.size());
    // The same picture, apart from the post-render menu in the top-left corner.
    std::size_t differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (x > 250 || y > 75)
                differing += batch->pixels[static_cast<std::size_t>(y * 320 + x)] !=
                             loaded->pixels[static_cast<std::size_t>(y * 320 + x)];
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(countNonZero(batch->pixels), 60000u);
}

TEST(KeepingPictures, EveryExampleRendersFromTheCommandLine) {
    const fs::path examples = fs::path(E2E_SOURCE_ROOT) / "examples";
    const fs::path out = fs::path(E2E_WORK_ROOT) / "examples";
    fs::create_directories(out);
    int count = 0;
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".FRC") continue;
        ++count;
        const fs::path png = out / (entry.path().stem().string() + ".png");
        const std::string command = std::string(VESPERLYN_EXE) + " render " +
                                    entry.path().string() + " --mode 7 --png " + png.string() +
                                    " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string error;
        auto picture = vesper::readIndexedPng(png.string(), &error);
        ASSERT_TRUE(picture) << error;
        EXPECT_EQ(picture->width, 640);
        EXPECT_EQ(picture->height, 480);
        std::set<uint8_t> colours(picture->pixels.begin(), picture->pixels.end());
        EXPECT_GE(colours.size(), 3u) << entry.path().filename() << " shows a picture";
    }
    EXPECT_GT(count, 0) << "no examples found";
}

// A parameter file may name a resume position past the screen; Resume on its picture then
// finds every pixel coloured and only shows the box.
TEST(KeepingPictures, ResumeFromAPositionPastThePicture) {
    const std::string frc =
        "1\r\n80\r\n1\r\n630\r\n32767\r\n0.000000000000000000\r\n0.000000000000000000\r\n-2."
        "000000000000000000\r\n"
        "1.200000000000000000\r\n-0.300000000000000000\r\n1."
        "200000000000000000\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\n"
        "YES\r\n";
    const fs::path folder = fs::path(E2E_WORK_ROOT) / "resume-past";
    fs::create_directories(folder);
    { std::ofstream(folder / "PAST.FRC", std::ios::binary) << frc; }
    // The picture beside it, 640x200 (Mode menu entry 2).
    const std::string command = std::string(VESPERLYN_EXE) + " render " +
                                (folder / "PAST.FRC").string() + " --mode 2 --quiet --xpt " +
                                (folder / "PAST.XPT").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream xpt(folder / "PAST.XPT", std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(xpt)),
                              std::istreambuf_iterator<char>());

    e2e::RunOptions options;
    options.files = {{"PAST.FRC", frc}, {"PAST.XPT", picture}};
    e2e::Run run = e2e::runHeadless(
        "{Left}{Enter}1 3{shot loaded}{Space} 5{Enter} 3{shot resumed}{Space} 7{Esc}", options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto loaded = e2e::picture(run, "loaded");
    auto resumed = e2e::picture(run, "resumed");
    ASSERT_TRUE(loaded && resumed);
    EXPECT_EQ(loaded->width, 640);
    EXPECT_EQ(loaded->height, 200);
    EXPECT_EQ(resumed->pixels, loaded->pixels);
}
