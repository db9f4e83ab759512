// Parameter files from a hostile world: each one loads without undefined behaviour
// (the sanitizer build runs these too) and then renders a small picture, fresh and as a
// resume from whatever position the file names, in bounded time and in the mode's
// colours. A load never takes more than the file holds: fields it does not reach keep
// their values.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "files/paramfile.h"
#include "platform/pc.h"
#include "render/render.h"
#include "test_host.h"

using namespace vesper;

namespace {

// The lines of a single-pass file with decomposition on (19 lines), CR LF ended.
std::vector<std::string> fullFile() {
    return {"3",   "150", "1", "0", "0", "0.25", "-0.5", "-2", "1.2", "-1.2",
            "1.2", "5",   "1", "4", "3", "YES",  "64",   "NO", "YES"};
}

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// fullFile() with line `index` (0-based) replaced.
std::string withLine(std::size_t index, const std::string& value) {
    std::vector<std::string> lines = fullFile();
    lines[index] = value;
    return join(lines);
}

struct Loaded {
    FractalSettings settings;
    RenderState state;
    char key = '1';
    bool fullView = true;
    int lines = 0;
};

Loaded load(const std::string& text) {
    Loaded l;
    l.settings.videoModeIndex = 3;
    l.lines = readParameters(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        StoredParams{l.settings, l.state.resumeX, l.state.resumeY, l.key, l.fullView});
    return l;
}

// Renders the loaded settings on a 48 x 36 surface of mode 13, fresh and then resumed
// from the file's position; every pixel comes out in the mode's 16 colours.
::testing::AssertionResult rendersSafely(Loaded l) {
    Video video;
    // Polls find nothing, every key read answers Enter (the elapsed-time box), time stands.
    test::TestHost host = test::TestHost::quiet();
    Pc pc{video, host, FileSystem{}};
    if (video.setCustomSurface(13, 48, 36) == 0)
        return ::testing::AssertionFailure() << "no surface";
    Engine engine;
    int32_t w = 47, h = 35;
    uint8_t lastKey = 0;
    std::vector<uint8_t> menuSaveBuffer(video.imageSize(0, 0, 250, 75));
    const RenderState fromFile = l.state;
    RenderEnv env{pc, engine, l.settings, l.state, l.key, w, h, lastKey, menuSaveBuffer};
    renderPicture(env, true);
    for (uint8_t p : video.pixels())
        if (p >= 16)
            return ::testing::AssertionFailure() << "colour " << int(p) << " in a 16-colour mode";
    // As "5. Resume" after loading a picture: the position is the file's.
    l.state.resumeX = fromFile.resumeX;
    l.state.resumeY = fromFile.resumeY;
    renderPicture(env, false);
    for (uint8_t p : video.pixels())
        if (p >= 16)
            return ::testing::AssertionFailure() << "colour " << int(p) << " after resuming";
    return ::testing::AssertionSuccess();
}

struct Case {
    std::string name;  // also the test's name: letters, digits and '_'
    std::string text;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << " (" << c.text.size() << " bytes)";
}

std::vector<Case> hostileFiles() {
    std::vector<Case> cases;
    const std::string million(1000000, '7');
    cases.push_back({"a million digits as the type", withLine(0, million)});
    cases.push_back({"a million digits as a real", withLine(7, "-" + million)});
    cases.push_back({"a million-character flag line", withLine(15, "YES" + million)});
    cases.push_back({"one line of a million characters and no end", million});
    std::mt19937 random(8);
    std::string junk(65536, '\0');
    for (char& c : junk) c = static_cast<char>(random() & 0xFF);
    cases.push_back({"binary junk", junk});
    cases.push_back({"1e308 as the left edge", withLine(7, "1e308")});
    cases.push_back({"-1e308 as the left edge", withLine(7, "-1e308")});
    cases.push_back({"nan as a parameter", withLine(5, "nan")});
    cases.push_back({"inf as the bottom edge", withLine(10, "inf")});
    cases.push_back(
        {"enormous width", join({"1", "80", "1", "0", "0", "0", "0", "-1e308", "1e308", "-1e308",
                                 "1e308", "5", "1", "4", "3", "NO", "NO", "YES"})});
    cases.push_back(
        {"denormal width", join({"2", "80", "G", "0", "0.5", "0.5", "0", "4.9e-324", "0", "1e-310",
                                 "7", "1", "2", "3", "NO", "YES", "YES"})});
    cases.push_back(
        {"a window of zero", join({"1", "80", "B", "0", "0", "0", "0", "0.5", "0.5", "0.5", "0.5",
                                   "1", "1", "1", "3", "YES", "128", "NO", "YES"})});
    cases.push_back({"huge maxIterations", withLine(1, "32767")});
    cases.push_back({"negative maxIterations", withLine(1, "-32768")});
    cases.push_back({"maxIterations past 16 bits", withLine(1, "99999999")});
    for (const char* type : {"0", "10", "-5", "32767"})
        cases.push_back({"fractal type out of range", withLine(0, type)});
    for (const char* method : {"0", "7", "-1", "32767"})
        cases.push_back({"outside method out of range", withLine(13, method)});
    for (const char* method : {"0", "8", "-1", "-32768"})
        cases.push_back({"inside method out of range", withLine(11, method)});
    cases.push_back({"decomposition division 0", withLine(16, "0")});
    cases.push_back({"decomposition division 70000", withLine(16, "70000")});
    cases.push_back({"fill colours far out of range",
                     join({"1", "80", "T", "0", "0", "-2", "1.2", "-1.2", "1.2", "5", "-32768", "6",
                           "32767", "NO", "YES", "NO"})});
    for (const char* key : {"x", "", " ", "g", "\x01"})
        cases.push_back({"pass method out of range", withLine(2, key)});
    cases.push_back({"resume far past the screen", withLine(3, "32767")});
    cases.push_back({"negative resume", withLine(4, "-32768")});
    cases.push_back({"guessing resume past the screen",
                     join({"1", "80", "G", "30000", "0", "0", "-2", "1.2", "-1.2", "1.2", "5", "1",
                           "1", "3", "NO", "NO", "YES"})});
    return cases;
}

}  // namespace

class HostileParameterFiles : public ::testing::TestWithParam<Case> {};

TEST_P(HostileParameterFiles, LoadsAndRendersSafely) {
    const Loaded l = load(GetParam().text);
    EXPECT_GE(l.lines, 0);
    EXPECT_LE(l.lines, 19);
    EXPECT_GE(l.settings.outsideDecompDivision, 1);
    EXPECT_LE(l.settings.outsideDecompDivision, 255);
    EXPECT_TRUE(rendersSafely(l));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileParameterFiles, ::testing::ValuesIn(hostileFiles()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

TEST(HostileParameterFile, TheValuesThatCannotBeReadAreSafeOnes) {
    // Numbers that do not fit or are not numbers read as 0; divisions come into range.
    EXPECT_EQ(load(withLine(0, std::string(1000000, '7'))).settings.fractalType, 0);
    EXPECT_EQ(load(withLine(1, "99999999")).settings.maxIterations, 0);
    for (const char* bad : {"nan", "inf", "-inf", "1e999"})
        EXPECT_EQ(load(withLine(5, bad)).settings.param1, 0) << bad;
    EXPECT_EQ(load(withLine(7, "1e308")).settings.viewLeft, 1e308);
    EXPECT_EQ(load(withLine(16, "0")).settings.outsideDecompDivision, 1);
    EXPECT_EQ(load(withLine(16, "70000")).settings.outsideDecompDivision, 255);
}

TEST(HostileParameterFile, AFileCutAfterAnyLineKeepsWhatItDoesNotReach) {
    // The fields checked differ between the file and the settings a load starts from,
    // so each shows whether the load reached it.
    const std::string text = join(fullFile());
    const Loaded whole = load(text);
    std::size_t end = 0;
    for (int line = 0; line <= 19; ++line) {
        SCOPED_TRACE("cut after line " + std::to_string(line));
        const Loaded l = load(text.substr(0, end));
        EXPECT_EQ(l.lines, line);
        EXPECT_EQ(l.settings.fractalType, line >= 1 ? 3 : 1);
        EXPECT_EQ(l.settings.param2, line >= 7 ? -0.5 : 0.0);
        EXPECT_EQ(l.settings.outsideDecompDivision, line >= 17 ? 64 : 128);
        EXPECT_EQ(l.fullView, line < 19 || whole.fullView);
        EXPECT_TRUE(rendersSafely(l));
        // Cut inside the next line: that line reads as far as it goes.
        if (end < text.size()) {
            const Loaded partial = load(text.substr(0, end + 1));
            EXPECT_EQ(partial.lines, line + 1);
            EXPECT_TRUE(rendersSafely(partial));
        }
        if (line < 19) end = text.find("\r\n", end) + 2;
    }
}
