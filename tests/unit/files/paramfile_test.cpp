/*
 * Checks the text form of a parameter file in both directions, from single line conversions up to
 * whole files. A line's meaning depends on its position, and some lines are there only for certain
 * pass methods or with decomposition on, so many tests look for later fields landing in the wrong
 * place. Params owns the values, and `write` and `read` pass them to the library through its
 * refs(). Files that are short, damaged or random must still leave usable settings.
 */
#include "files/paramfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "render/render.h"

using namespace vesper;

namespace {

// The state a parameter file reads into and writes from.
struct Params {
    FractalSettings settings;
    RenderState state;
    char method = '1';
    bool fullView = true;
    // The result refers to this object's fields, so reading through it changes them, and the
    // object must outlive it. Of the render state only the resume position is stored.
    StoredParams refs() {
        return StoredParams{settings, state.resumeX, state.resumeY, method, fullView};
    }
};

std::string write(Params& p) {
    auto bytes = writeParameters(p.refs());
    return std::string(bytes.begin(), bytes.end());
}

// Returns the number of lines read, which is 0 for an empty text. Fields whose lines are missing
// keep the values `p` had before.
int read(Params& p, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    return readParameters(bytes, p.refs());
}

// Splits at CR LF and drops the line ends. A text that ends in CR LF gives no empty last entry,
// while one that does not fails the test and loses its last piece.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        if (end == std::string::npos) break;
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

}  // namespace

// The 18 lines are type, iterations and method, two resume lines, two parameters, four window
// edges, four inside and outside values, and three flags. No division line follows the first NO,
// because decomposition is off.
TEST(ParamFile, StartSettingsAfterSinglePassGiveTheEighteenLineExample) {
    Params p;
    EXPECT_EQ(write(p),
              "1\r\n80\r\n1\r\n0\r\n0\r\n0.000000000000000000\r\n0.000000000000000000\r\n"
              "-2.000000000000000000\r\n2.000000000000000000\r\n-2.000000000000000000\r\n"
              "2.000000000000000000\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n");
}

TEST(ParamFile, ConditionalLinesFollowMethodAndDecomposition) {
    struct Case {
        char method;
        bool decomposition;
        std::size_t lineCount;
    };
    // The least is 16 lines. Method G adds one resume line, 1 and B add two, and decomposition
    // adds its division: B with decomposition gives 16 + 2 + 1 = 19.
    for (Case c :
         {Case{'T', false, 16}, Case{'G', false, 17}, Case{'1', false, 18}, Case{'B', false, 18},
          Case{'T', true, 17}, Case{'G', true, 18}, Case{'1', true, 19}, Case{'B', true, 19}}) {
        Params p;
        p.method = c.method;
        // The two resume values differ, so that lines written in the wrong order, or the wrong one
        // written for G, would show.
        p.state.resumeX = 123;
        p.state.resumeY = 45;
        p.settings.outsideDecomposition = c.decomposition;
        p.settings.outsideDecompDivision = 37;
        auto l = lines(write(p));
        ASSERT_EQ(l.size(), c.lineCount) << c.method << c.decomposition;
        // Index of the line after type, iterations and method. It moves on past each resume line
        // found.
        std::size_t afterMethod = 3;
        if (c.method == 'G') {
            EXPECT_EQ(l[afterMethod++], "45");
        }
        if (c.method == '1' || c.method == 'B') {
            EXPECT_EQ(l[afterMethod++], "123");
            EXPECT_EQ(l[afterMethod++], "45");
        }
        EXPECT_EQ(l[afterMethod], "0.000000000000000000") << "param1 follows the resume lines";
        // Ten lines lie between: two parameters, four window edges and four inside and outside
        // values. For B the parameters start at index 5, so the flag is at 15 and the division at
        // 16.
        std::size_t flag = afterMethod + 10;
        EXPECT_EQ(l[flag], c.decomposition ? "YES" : "NO");
        if (c.decomposition) {
            EXPECT_EQ(l[flag + 1], "37");
        }
    }
}

TEST(ParamFile, RealsHaveEighteenDecimalsRoundedOnce) {
    struct Case {
        double value;
        const char* text;
    };
    const double nan = std::nan("");
    // From 0.1 upwards the 18 significant digits set the limit: 1 + 1/262144 is
    // 1.000003814697265625, whose 18th digit rounds up to 3 and is followed by a 0. Tiny values
    // round at the 18th decimal, so 5e-19 becomes one unit there and 4.9e-19 becomes zero. A
    // negative value that rounds to zero loses its sign, and NaN and infinity are written as zero.
    for (Case c :
         {Case{0, "0.000000000000000000"}, Case{-2, "-2.000000000000000000"},
          Case{-0.75, "-0.750000000000000000"}, Case{-1.5, "-1.500000000000000000"},
          // 18 significant digits, then zeros, not the 18 decimals of the binary value
          Case{1.2, "1.199999999999999960"}, Case{0.56667, "0.566670000000000007"},
          Case{1.0271372473574676, "1.027137247357467590"},
          Case{123456789.123456789, "123456789.123456791000000000"},
          Case{1e20, "100000000000000000000.000000000000000000"},
          // an exact half at the 18th digit rounds away from zero
          Case{1 + 1.0 / 262144, "1.000003814697265630"},
          // below 0.1 the 18th decimal is the coarser place
          Case{0.05, "0.050000000000000003"}, Case{0.09999999999999999, "0.099999999999999992"},
          Case{5e-19, "0.000000000000000001"}, Case{4.9e-19, "0.000000000000000000"},
          Case{-1e-25, "0.000000000000000000"}, Case{9.99e-18, "0.000000000000000010"},
          Case{nan, "0.000000000000000000"}, Case{-HUGE_VAL, "0.000000000000000000"}}) {
        EXPECT_EQ(realToText(c.value), c.text) << c.value;
    }
}

TEST(ParamFile, LineConversions) {
    struct IntCase {
        const char* text;
        int16_t value;
    };
    for (IntCase c : {IntCase{"5", 5}, IntCase{"   5", 5}, IntCase{"-12", -12}, IntCase{"+7", 7},
                      IntCase{"32767", 32767}, IntCase{"-32768", -32768}, IntCase{"40000", 0},
                      IntCase{"5 ", 0}, IntCase{"5x", 0}, IntCase{"", 0}, IntCase{"-", 0},
                      IntCase{"1.0", 0}, IntCase{"99999999999999999999999", 0}})
        EXPECT_EQ(textToInt(c.text), c.value) << '"' << c.text << '"';

    struct RealCase {
        const char* text;
        double value;
    };
    // Stricter than strtod, which would take "nan", "inf" and "0x10". Those give 0 here, as does
    // 1e999, so a value read from a file is finite.
    for (RealCase c :
         {RealCase{"-1.500000000000000000", -1.5}, RealCase{"  2.5", 2.5}, RealCase{"1e3", 1000},
          RealCase{".5", 0.5}, RealCase{"7.", 7}, RealCase{"", 0}, RealCase{"abc", 0},
          RealCase{"1.5x", 0}, RealCase{"nan", 0}, RealCase{"inf", 0}, RealCase{"1e999", 0},
          RealCase{"0x10", 0}, RealCase{"1e", 0}, RealCase{"-", 0}})
        EXPECT_EQ(textToReal(c.text), c.value) << '"' << c.text << '"';

    // Only the exact text YES is true. Another case or a stray blank makes it false.
    for (const char* yes : {"YES"}) EXPECT_TRUE(textToFlag(yes));
    for (const char* no : {"yes", "YES ", " YES", "Yes", "NO", "", "YESS"})
        EXPECT_FALSE(textToFlag(no)) << no;
}

TEST(ParamFile, SaveThenLoadRestoresEveryStoredField) {
    for (char method : {'1', 'G', 'B', 'T'}) {
        Params a;
        a.method = method;
        a.settings.fractalType = 6;
        a.settings.maxIterations = 1234;
        a.state.resumeX = 321;
        a.state.resumeY = 123;
        // No real here is below 0.1 in size. Smaller ones would lose significant digits to the
        // limit of 18 decimals and might not come back exactly.
        a.settings.param1 = 1.646009;
        a.settings.param2 = -0.967049;
        a.settings.viewLeft = -1.5;
        a.settings.viewRight = 1.0 / 3;
        a.settings.viewTop = -0.123456789012345678;
        a.settings.viewBottom = 3.141592653589793;
        a.settings.insideMethod = 7;
        a.settings.insideFillColor = -3;
        a.settings.outsideMethod = 6;
        a.settings.outsideFillColor = 255;
        a.settings.outsideDecomposition = true;
        a.settings.outsideDecompDivision = 200;
        a.settings.biomorph = true;
        a.fullView = false;

        Params b;  // start values everywhere
        // Markers that differ from the saved 321 and 123, so an untouched field can be told from a
        // loaded one.
        b.state.resumeX = 7;
        b.state.resumeY = 8;
        int count = read(b, write(a));
        EXPECT_EQ(count, static_cast<int>(lines(write(a)).size()));
        EXPECT_EQ(b.method, method);
        EXPECT_EQ(b.settings.fractalType, 6);
        EXPECT_EQ(b.settings.maxIterations, 1234);
        // 18 significant digits are enough for these doubles to come back exactly.
        EXPECT_EQ(b.settings.param1, a.settings.param1);
        EXPECT_EQ(b.settings.param2, a.settings.param2);
        EXPECT_EQ(b.settings.viewLeft, -1.5);
        EXPECT_EQ(b.settings.viewRight, a.settings.viewRight);
        EXPECT_EQ(b.settings.viewTop, a.settings.viewTop);
        EXPECT_EQ(b.settings.viewBottom, a.settings.viewBottom);
        EXPECT_EQ(b.settings.insideMethod, 7);
        EXPECT_EQ(b.settings.insideFillColor, -3);
        EXPECT_EQ(b.settings.outsideMethod, 6);
        EXPECT_EQ(b.settings.outsideFillColor, 255);
        EXPECT_TRUE(b.settings.outsideDecomposition);
        EXPECT_EQ(b.settings.outsideDecompDivision, 200);
        EXPECT_TRUE(b.settings.biomorph);
        EXPECT_FALSE(b.fullView);
        // Only the lines the method wrote move the resume position.
        EXPECT_EQ(b.state.resumeX, method == '1' || method == 'B' ? 321 : 7) << method;
        // T stores neither coordinate and G stores only this one, so just T keeps the marker 8.
        EXPECT_EQ(b.state.resumeY, method == 'T' ? 8 : 123) << method;
    }
}

TEST(ParamFile, MissingDivisionLineKeepsTheCurrentDivision) {
    Params p;
    p.settings.outsideDecompDivision = 99;
    Params saved;  // decomposition off: no division line
    // With the flag at NO the reader must not take the next line as a division, as that would also
    // shift the flags after it.
    read(p, write(saved));
    EXPECT_EQ(p.settings.outsideDecompDivision, 99);
}

TEST(ParamFile, LoadedDivisionIsBroughtIntoRange) {
    // The line is converted first and then limited to 1 to 255, so "x" becomes 0 and ends as 1.
    for (auto [line, division] : {std::pair{"0", 1}, std::pair{"1000", 255}, std::pair{"-5", 1},
                                  std::pair{"x", 1}, std::pair{"17", 17}}) {
        Params p;
        // Method T has no resume lines, so the parameters follow it directly. The text stops after
        // the decomposition flag, ready for the division line.
        std::string text =
            "1\r\n80\r\nT\r\n0\r\n0\r\n-2\r\n2\r\n-2\r\n2\r\n5\r\n0\r\n1\r\n2\r\nYES\r\n";
        read(p, text + line + "\r\nNO\r\nNO\r\n");
        EXPECT_EQ(p.settings.outsideDecompDivision, division) << line;
        // fullView starts true in Params, so false proves that the last NO reached it.
        EXPECT_FALSE(p.fullView) << "the lines after the division still line up";
    }
}

TEST(ParamFile, FileEndingEarlyKeepsTheFieldsItNoLongerReaches) {
    Params saved;
    saved.method = 'T';
    saved.settings.fractalType = 2;
    saved.settings.maxIterations = 500;
    saved.settings.param1 = 0.25;
    saved.settings.viewLeft = -1;
    std::string full = write(saved);
    // Cut after the line holding param1 (line 4 with tesseral) and in the middle of param2.
    std::size_t cut = 0;
    // Each step moves past one line end, so after four `cut` is the start of the param2 line.
    // Three characters more leave "0.0" without a line end.
    for (int i = 0; i < 4; ++i) cut = full.find("\r\n", cut) + 2;
    for (std::string text : {full.substr(0, cut), full.substr(0, cut + 3)}) {
        Params p;
        // Values the saved file does not hold, to show which fields were left alone.
        p.settings.param2 = 9;
        p.settings.viewLeft = 9;
        p.fullView = false;
        read(p, text);
        EXPECT_EQ(p.settings.fractalType, 2);
        EXPECT_EQ(p.settings.maxIterations, 500);
        EXPECT_EQ(p.method, 'T');
        EXPECT_EQ(p.settings.param1, 0.25);
        // A partial last line is still a line: "0.0" reads as 0.
        EXPECT_EQ(p.settings.param2, text.size() == cut ? 9 : 0);
        EXPECT_EQ(p.settings.viewLeft, 9);
        EXPECT_FALSE(p.fullView);
    }
    Params empty;
    empty.settings.fractalType = 4;
    EXPECT_EQ(read(empty, ""), 0);
    EXPECT_EQ(empty.settings.fractalType, 4);
}

TEST(ParamFile, LongLinesAndOtherLineEndsKeepTheLinesInStep) {
    Params saved;
    saved.settings.fractalType = 7;
    saved.settings.maxIterations = 99;
    std::string crlf = write(saved);

    std::string lf;  // the same file with bare LF line ends
    for (char c : crlf)
        if (c != '\r') lf += c;
    Params fromLf;
    read(fromLf, lf);
    EXPECT_EQ(fromLf.settings.fractalType, 7);
    EXPECT_EQ(fromLf.settings.maxIterations, 99);
    EXPECT_FALSE(fromLf.settings.biomorph);
    EXPECT_TRUE(fromLf.fullView);

    // Only the first 255 characters of a line count: a number after them is not seen,
    // and the rest of the line is skipped, whatever its length.
    std::string longLine = std::string(255, ' ') + "42" + std::string(100000, 'x');
    // The saved text begins "7", CR LF, "99", CR LF. Searching from index 3 finds the line end
    // after 99, so the long line replaces 99 and takes over its line end.
    std::string text = "7\r\n" + longLine + crlf.substr(crlf.find("\r\n", 3));
    Params p;
    p.settings.maxIterations = 5;
    read(p, text);
    EXPECT_EQ(p.settings.fractalType, 7);
    EXPECT_EQ(p.settings.maxIterations, 0);
    EXPECT_EQ(p.method, '1');
    EXPECT_TRUE(p.fullView);

    // The pass-method line gives its first character only.
    Params q;
    // With G the line after the method is resumeY, so 77 arriving there shows that "xyz" was
    // dropped and not carried into the next line.
    read(q, "1\r\n80\r\nGxyz\r\n77\r\n");
    EXPECT_EQ(q.method, 'G');
    EXPECT_EQ(q.state.resumeY, 77);
}

TEST(ParamFile, GarbageReadsWithoutHarm) {
    // A fixed seed gives the same 300 texts on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t n = rng() % 3000;
        for (std::size_t i = 0; i < n; ++i) {
            // Mostly line ends, digits and the method letters, so that many lines convert.
            const char pool[] = "\r\n\r\n0123456789-.eYESNO1TGB \xff";
            // One less than the array size leaves out the terminating null, so no null character
            // enters the text.
            text += pool[rng() % (sizeof pool - 1)];
        }
        Params p;
        read(p, text);
        // Holds whether or not the text reached a division line, since a value read is limited and
        // one not reached keeps its start value.
        EXPECT_GE(p.settings.outsideDecompDivision, 1);
        EXPECT_LE(p.settings.outsideDecompDivision, 255);
        // Conversions turn what is not finite into 0, so no random text can put an infinity or NaN
        // into the window or the parameters.
        EXPECT_TRUE(std::isfinite(p.settings.viewLeft) && std::isfinite(p.settings.param1));
        write(p);  // whatever was read can be written again
    }
}
