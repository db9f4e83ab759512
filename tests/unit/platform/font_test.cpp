// The stroked font: reading JHF files, refusing bad ones, and how text is drawn.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "platform/strokefont.h"
#include "platform/video.h"

namespace vesper {
namespace {

// The build puts ROMAN.FON one folder above the test executables.
std::string buildDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/')) + "/..";
}

// A complete font: 95 glyphs, each a vertical bar from the cap top to the baseline,
// 10 units wide; "A" (the 34th) gets a second stroke across.
std::string fixtureFont() {
    std::string text;
    for (int i = 0; i < StrokeFont::kGlyphCount; ++i) {
        char num[6];
        std::snprintf(num, sizeof num, "%5d", 1000 + i);
        std::string body = "MW";    // left -5, right 5
        if (i > 0) body += "RFR[";  // (0,-12) to (0,9)
        if (i == 'A' - 32) body += " RMPWP";
        char count[4];
        std::snprintf(count, sizeof count, "%3d", int(body.size() / 2));
        text += std::string(num) + count + body + "\n";
    }
    return text;
}

TEST(StrokeFont, ParsesGlyphsInFileOrder) {
    std::string error;
    auto font = StrokeFont::parse(fixtureFont(), &error);
    ASSERT_TRUE(font) << error;
    const StrokeGlyph& space = font->glyph(' ');
    EXPECT_EQ(space.left, -5);
    EXPECT_EQ(space.right, 5);
    EXPECT_TRUE(space.strokes.empty());
    const StrokeGlyph& a = font->glyph('A');
    ASSERT_EQ(a.strokes.size(), 2u);
    EXPECT_EQ(a.strokes[0].size(), 2u);
    EXPECT_EQ(a.strokes[0][0].y, -12);
    EXPECT_EQ(a.strokes[1][1].x, 5);
    EXPECT_EQ(font->glyph('B').strokes.size(), 1u);
    EXPECT_EQ(&font->glyph(200), &font->glyph(' '));  // outside ASCII: the space
}

TEST(StrokeFont, WrappedGlyphLinesAreJoined) {
    std::string text = fixtureFont();
    // Break the "A" glyph's coordinates across two lines, as long glyphs are stored.
    auto at = text.find(" RMPWP");
    text.insert(at + 2, "\n");
    auto font = StrokeFont::parse(text, nullptr);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->glyph('A').strokes.size(), 2u);
}

TEST(StrokeFont, RefusesGarbledOrShortFiles) {
    const std::string good = fixtureFont();
    std::string shortFile = good.substr(0, good.find('\n', good.size() / 2) + 1);
    std::string badCount = good;
    badCount.replace(5, 3, " x2");
    std::string truncatedGlyph = good;
    truncatedGlyph.replace(5, 3, " 40");  // claims more pairs than the file holds
    std::string control = good;
    control[10] = '\x01';
    std::string reversed = good;
    reversed.replace(8, 2, "WM");
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"short", shortFile},
        {"bad count", badCount},
        {"truncated glyph", truncatedGlyph},
        {"control character", control},
        {"bounds reversed", reversed},
        {"binary", std::string(4000, '\xff')},
    };
    for (const auto& [name, text] : cases) {
        std::string error;
        EXPECT_FALSE(StrokeFont::parse(text, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(StrokeFont, DamagedCopiesNeverReadOutOfBounds) {
    // Random damage to a good font: each copy either parses or is refused, and every
    // glyph of one that parses stays within the coordinate range of the format.
    const std::string good = fixtureFont();
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        for (int k = 1 + next() % 4; k > 0; --k) {
            std::size_t at = next() % text.size();
            switch (next() % 3) {
                case 0:
                    text[at] = static_cast<char>(next() >> 8);
                    break;
                case 1:
                    text.erase(at, 1 + next() % 20);
                    break;
                default:
                    text.resize(at);
                    break;
            }
            if (text.empty()) break;
        }
        auto font = StrokeFont::parse(text, nullptr);
        if (!font) continue;
        for (int c = 32; c < 127; ++c)
            for (const auto& stroke : font->glyph(static_cast<unsigned char>(c)).strokes)
                for (const auto& p : stroke)
                    ASSERT_TRUE(p.x >= -50 && p.x <= 44 && p.y >= -50 && p.y <= 44);
    }
}

TEST(StrokeFont, RegisterFontReportsMissingAndGarbledFiles) {
    Video v;
    EXPECT_LT(v.registerFont("no-such-dir/ROMAN.FON"), 0);
    EXPECT_FALSE(v.hasFont());
    const std::string path = ::testing::TempDir() + "garbled.fon";
    std::ofstream(path) << "  1 12 not a font\n";
    EXPECT_LT(v.registerFont(path), 0);
    EXPECT_NE(v.fontError().find("garbled.fon"), std::string::npos);
    std::ofstream(path, std::ios::trunc) << fixtureFont();
    EXPECT_GE(v.registerFont(path), 0);
    EXPECT_TRUE(v.hasFont());
}

TEST(StrokeFont, TextIsTenPixelsHighFromTheCurrentPosition) {
    const std::string path = ::testing::TempDir() + "bars.fon";
    std::ofstream(path) << fixtureFont();
    Video v;
    ASSERT_GE(v.registerFont(path), 0);
    v.setVideoMode(13);
    v.setColor(2);
    v.rectangle(3, 0, 0, 99, 99);
    v.setWriteMode(WriteMode::Xor);  // text ignores it
    v.setColor(7);
    v.moveTo(20, 30);
    v.outText("BB");
    // Each bar: 5 units right of the glyph's start, from cap top (row 30) to the baseline,
    // 21 of the line's 28 units: rows 30 to 37.
    int left = 20 + StrokeFont::toPixels(5);
    for (int y = 30; y <= 37; ++y) EXPECT_EQ(v.getPixel(left, y), 7) << y;
    EXPECT_EQ(v.getPixel(left, 29), 2);
    EXPECT_EQ(v.getPixel(left, 38), 2);
    // The second glyph starts one advance (10 units, about 3 pixels) later.
    EXPECT_EQ(v.getPixel(20 + StrokeFont::toPixels(15), 35), 7);
    EXPECT_EQ(v.currentX(), 20 + StrokeFont::toPixels(20));
    EXPECT_EQ(v.currentY(), 30);
    EXPECT_EQ(v.textWidth("BB"), StrokeFont::toPixels(20));
}

TEST(StrokeFont, TheBuiltRomanFontFitsALineOfTenRows) {
    const std::string path = findDataFile("ROMAN.FON", buildDir());
    ASSERT_FALSE(path.empty());
    Video v;
    ASSERT_GE(v.registerFont(path), 0) << v.fontError();
    v.setVideoMode(18);
    v.setColor(15);
    v.moveTo(100, 100);
    v.outText("Hgy");  // capitals and descenders
    int top = 1000, bottom = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (v.getPixel(x, y) == 15) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_EQ(top, 100);
    EXPECT_EQ(bottom, 109);
}

TEST(DataFiles, CurrentDirectoryFirstThenBesideTheExecutable) {
    EXPECT_EQ(findDataFile("surely-not-here.dat", ::testing::TempDir()), "");
    const std::string dir = ::testing::TempDir() + "exedir";
    ::mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/only-beside.dat") << "x";
    EXPECT_EQ(findDataFile("only-beside.dat", dir), dir + "/only-beside.dat");
    // A FIFO of the name in the current directory is passed over: read, it would hang.
    std::remove("only-beside.dat");
    ASSERT_EQ(::mkfifo("only-beside.dat", 0644), 0);
    EXPECT_EQ(findDataFile("only-beside.dat", dir), dir + "/only-beside.dat");
    std::remove("only-beside.dat");
    std::ofstream("only-beside.dat") << "y";  // the current directory wins
    EXPECT_EQ(findDataFile("only-beside.dat", dir), "only-beside.dat");
    std::remove("only-beside.dat");
}

}  // namespace
}  // namespace vesper

TEST(DataFiles, AnInstalledCopyLooksInItsPrefixWhereverThatIs) {
    // PREFIX/bin/vesperlyn and PREFIX/share/vesperlyn/, under a prefix made up here.
    const std::string prefix = ::testing::TempDir() + "somewhere-prefix";
    std::filesystem::create_directories(prefix + "/bin");
    std::filesystem::create_directories(prefix + "/share/vesperlyn");
    std::ofstream(prefix + "/share/vesperlyn/only-installed.dat") << "x";
    const std::string found = vesper::findDataFile("only-installed.dat", prefix + "/bin");
    EXPECT_EQ(std::filesystem::weakly_canonical(found),
              std::filesystem::weakly_canonical(prefix + "/share/vesperlyn/only-installed.dat"));
    std::filesystem::remove_all(prefix);
}
