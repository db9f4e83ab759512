// Zooming past what doubles resolve, end to end: ten of the smallest zoom boxes from the
// default Mandelbrot picture, each aimed at the boundary point i, give pictures with
// structure, and the parameter file saved at the end renders the last picture again.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "engine/deepwindow.h"
#include "engine/engine.h"
#include "platform/video.h"
#include "test_host.h"
#include "ui/deepzoom.h"
#include "ui/session.h"

namespace {

using vesper::Session;

std::string times(const std::string& key, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += key;
    return out;
}

// The pixel nearest the plane point (0, 1) in the window the next render uses: the deep
// window (square pixels) once doubles no longer resolve it, else the settings' doubles.
std::pair<long, long> pixelOfI(const Session& s) {
    mpfr_t left, top, width, height, t;
    mpfr_inits2(512, left, top, width, height, t, static_cast<mpfr_ptr>(nullptr));
    if (vesper::Engine::needsDeep(s.deep, s.screenWidth, s.screenHeight)) {
        mpfr_set_str(width, s.deep.width.c_str(), 10, MPFR_RNDN);
        mpfr_mul_si(height, width, s.screenHeight, MPFR_RNDN);
        mpfr_div_si(height, height, s.screenWidth, MPFR_RNDN);
        mpfr_set_str(left, s.deep.centreRe.c_str(), 10, MPFR_RNDN);
        mpfr_div_2ui(t, width, 1, MPFR_RNDN);
        mpfr_sub(left, left, t, MPFR_RNDN);
        mpfr_set_str(top, s.deep.centreIm.c_str(), 10, MPFR_RNDN);
        mpfr_div_2ui(t, height, 1, MPFR_RNDN);
        mpfr_sub(top, top, t, MPFR_RNDN);
    } else {
        mpfr_set_d(left, s.settings.viewLeft, MPFR_RNDN);
        mpfr_set_d(top, s.settings.viewTop, MPFR_RNDN);
        mpfr_set_d(width, s.settings.viewRight, MPFR_RNDN);
        mpfr_sub(width, width, left, MPFR_RNDN);
        mpfr_set_d(height, s.settings.viewBottom, MPFR_RNDN);
        mpfr_sub(height, height, top, MPFR_RNDN);
    }
    auto pixel = [&](mpfr_t edge, mpfr_t extent, long target, int32_t largest) {
        mpfr_si_sub(t, target, edge, MPFR_RNDN);
        mpfr_mul_si(t, t, largest, MPFR_RNDN);
        mpfr_div(t, t, extent, MPFR_RNDN);
        return std::lround(mpfr_get_d(t, MPFR_RNDN));
    };
    const std::pair<long, long> p{pixel(left, width, 0, s.screenWidth),
                                  pixel(top, height, 1, s.screenHeight)};
    mpfr_clears(left, top, width, height, t, static_cast<mpfr_ptr>(nullptr));
    return p;
}

std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int at(const vesper::IndexedPng& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y * p.width + x)];
}

TEST(DeepZoom, TenSmallestBoxesPastDoublesShowStructureAndTheSavedFileRendersItAgain) {
    // The same zooms on a session of the program's own, to aim each box: in the default
    // 320x200 picture the box starts at the centre (159, 99) with half height 25; Page Up
    // takes it to the smallest, half height 2 and half width 3.
    vesper::Video video{vesper::Adapter::Vga};
    vesper::test::TestHost host;
    vesper::Pc pc{video, host, {}};
    Session s{pc};
    s.screenWidth = 319;
    s.screenHeight = 199;
    std::string keys = "{Left}{Left}{Left}{Enter}T{Enter}";
    for (int zoom = 0; zoom < 10; ++zoom) {
        const auto [x, y] = pixelOfI(s);
        ASSERT_TRUE(x >= 0 && x <= 319 && y >= 0 && y <= 199) << zoom;
        keys += "1" + times("{PgUp}", 23);
        keys += x >= 159 ? times("{Right}", static_cast<int>(x - 159))
                         : times("{Left}", static_cast<int>(159 - x));
        keys += y >= 99 ? times("{Down}", static_cast<int>(y - 99))
                        : times("{Up}", static_cast<int>(99 - y));
        keys += "{Enter}{Enter}3{shot z" + std::to_string(zoom) + "}x";
        vesper::zoomSessionToRectangle(
            s, vesper::ZoomRect{static_cast<int>(x - 3), static_cast<int>(y - 2),
                                static_cast<int>(x + 3), static_cast<int>(y + 2)});
    }
    ASSERT_LT(vesper::nearestDouble(s.deep.width), 1e-15);
    keys += "2DEEP{Enter}7{Esc}";
    const e2e::Run run = e2e::runHeadless(keys);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    for (int zoom = 0; zoom < 10; ++zoom) {
        const auto shot = e2e::picture(run, "z" + std::to_string(zoom));
        ASSERT_TRUE(shot);
        std::set<int> colours;
        int repeated = 0;
        for (int x = 0; x < shot->width; ++x) {
            bool same = x > 0;
            for (int y = 0; y < shot->height; ++y) {
                colours.insert(at(*shot, x, y));
                if (x > 0 && at(*shot, x, y) != at(*shot, x - 1, y)) same = false;
            }
            repeated += same;
        }
        EXPECT_GE(colours.size(), 4u) << "zoom " << zoom;
        // Smooth bands repeat a column here and there; past the doubles' wall every
        // column repeats the one before.
        EXPECT_LT(repeated, shot->width / 2) << "zoom " << zoom;
    }

    // The file alone (no picture beside it) is read and rendered afresh.
    e2e::RunOptions reload;
    reload.files.push_back({"DEEP.FRC", textOf(run.workDir / "DEEP.FRC")});
    // Saved again, it is the same file: the window survives the load whole.
    const e2e::Run again =
        e2e::runHeadless("{Left}{Enter}1{Enter}3{shot loaded}x2AGAIN{Enter}7{Esc}", reload);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto last = e2e::picture(run, "z9");
    const auto loaded = e2e::picture(again, "loaded");
    ASSERT_TRUE(last && loaded);
    EXPECT_EQ(loaded->pixels, last->pixels);
    EXPECT_EQ(textOf(again.workDir / "AGAIN.FRC"), textOf(run.workDir / "DEEP.FRC"));
}

// A parameter file of the Mandelbrot set, tesseral, with extension lines when given.
std::string parameterFile(int iterations, const std::string& window, const std::string& deep) {
    return "1\r\n" + std::to_string(iterations) + "\r\nT\r\n0\r\n0\r\n" + window +
           "5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n" + deep;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(DeepZoom, StarDoublesTheLimitAndRendersAgain) {
    const std::string nearTwo = "-2\r\n-1.5\r\n0.1\r\n0.475\r\n";  // escapes everywhere, soon
    const std::string deepWindow =
        "[deep window]\r\ncentre-re=0\r\ncentre-im=1.0000000000000000000002\r\n"
        "width=1e-20\r\niterations=0\r\n";
    struct Case {
        const char* what;
        std::string file;
        std::string limitLine;  // the second line of the file saved after two presses
        std::string wideLine;   // its extension line of the limit, or "" for none
        bool pictureChanges;
    } cases[] = {
        {"from 100", parameterFile(100, "-2.5\r\n1\r\n-1.2\r\n1.2\r\n", ""), "400", "", true},
        // Doubles count in 16 bits: the limit stops at 32767 there.
        {"from 20000 in doubles", parameterFile(20000, nearTwo, ""), "32767", "", false},
        {"from 20000, deep", parameterFile(20000, "-1\r\n1\r\n0\r\n2\r\n", deepWindow), "32767",
         "iterations=80000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::RunOptions options;
        options.files.push_back({"M.FRC", c.file});
        const e2e::Run run = e2e::runHeadless(
            "{Left}{Enter}1{Enter}3{shot before}x*{Enter}3{shot after}x*{Enter}3{shot last}x"
            "2S{Enter}7{Esc}",
            options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> saved = linesOf(textOf(run.workDir / "S.FRC"));
        ASSERT_GE(saved.size(), 2u);
        EXPECT_EQ(saved[1], c.limitLine);
        const bool wide = !c.wideLine.empty();
        EXPECT_EQ(saved.size() > 16 && saved[16] == "[deep window]", wide);
        if (wide) {
            EXPECT_EQ(saved.back(), c.wideLine);
        }

        const auto before = e2e::picture(run, "before");
        const auto after = e2e::picture(run, "after");
        const auto last = e2e::picture(run, "last");
        ASSERT_TRUE(before && after && last);
        if (c.pictureChanges) {
            EXPECT_NE(after->pixels, before->pixels);
        }
        // The saved file holds the picture: the batch command renders it alike.
        const std::filesystem::path png = run.workDir / "batch.png";
        const std::string command = std::string(VESPERLYN_EXE) + " render " +
                                    (run.workDir / "S.FRC").string() + " --quiet --png " +
                                    png.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string error;
        const auto batch = vesper::readIndexedPng(png.string(), &error);
        ASSERT_TRUE(batch) << error;
        EXPECT_EQ(batch->pixels, last->pixels);
    }
}

TEST(DeepZoom, TheDeepExamplesRenderTheirDeepWindows) {
    // Each renders as its window given on the command line does; the doubles of its usual
    // lines stand for another picture.
    const std::filesystem::path examples =
        std::filesystem::path(E2E_SOURCE_ROOT) / "examples" / "deep";
    const std::filesystem::path out = std::filesystem::path(E2E_WORK_ROOT) / "deep-examples";
    std::filesystem::create_directories(out);
    auto render = [&](const std::filesystem::path& file, const std::string& name,
                      const std::string& more) {
        const std::filesystem::path png = out / (name + ".png");
        const std::string command = std::string(VESPERLYN_EXE) + " render " + file.string() +
                                    " --size 64x48 --quiet --png " + png.string() + more;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string error;
        auto picture = vesper::readIndexedPng(png.string(), &error);
        EXPECT_TRUE(picture) << error;
        return picture;
    };
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".FRC") continue;
        ++count;
        const std::string stem = entry.path().stem().string();
        std::string re, im, width;
        for (const std::string& line : linesOf(textOf(entry.path()))) {
            if (line.rfind("centre-re=", 0) == 0) re = line.substr(10);
            if (line.rfind("centre-im=", 0) == 0) im = line.substr(10);
            if (line.rfind("width=", 0) == 0) width = line.substr(6);
        }
        ASSERT_FALSE(re.empty() || im.empty() || width.empty()) << stem;
        const auto fromFile = render(entry.path(), stem, "");
        const auto given = render(entry.path(), stem + "-given",
                                  " --center " + re + " " + im + " --width " + width);
        ASSERT_TRUE(fromFile && given);
        EXPECT_EQ(fromFile->pixels, given->pixels) << stem;
        const std::set<uint8_t> colours(fromFile->pixels.begin(), fromFile->pixels.end());
        EXPECT_GE(colours.size(), 3u) << stem;
    }
    EXPECT_EQ(count, 2);
}

}  // namespace
