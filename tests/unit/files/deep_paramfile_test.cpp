// The parameter file's extension lines: a deep window and a wide limit after the described
// lines, which stay as they were; hostile extensions are ignored with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/deepwindow.h"
#include "files/paramfile.h"

using namespace vesper;

namespace {

// Owns the values that a StoredParams refers to. Reading through params() changes this object, so
// it must outlive the call that uses the result.
struct Stored {
    FractalSettings settings;
    int16_t resumeX = 0, resumeY = 0;
    char method = 'T';
    bool fullView = false;
    StoredParams params() { return {settings, resumeX, resumeY, method, fullView}; }
};

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The centre has more digits than a double can hold, and the iteration count is above the int16_t
// limit of 32767, so neither survives in the described lines alone.
const DeepView kDeep{"-0.74364388703715870475219150611477452",
                     "0.13182590420531197049313205638513903", "1.5e-300", 100000};

TEST(DeepParamFile, TheExtensionFollowsTheLinesAndReadsBack) {
    Stored a;
    // At a width of 1.5e-300 both edges round to the same double as the centre, so left equals
    // right and top equals bottom. Only the extension can still tell the width.
    a.settings.viewLeft = a.settings.viewRight = -0.7436438870371587;
    a.settings.viewTop = a.settings.viewBottom = 0.13182590420531198;
    a.settings.maxIterations = 32767;
    const std::vector<uint8_t> plain = writeParameters(a.params());
    const std::vector<uint8_t> withDeep = writeParameters(a.params(), &kDeep);
    // The described lines first, unchanged; then the extension.
    ASSERT_GT(withDeep.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), withDeep.begin()));
    EXPECT_EQ(std::string(withDeep.begin() + static_cast<long>(plain.size()), withDeep.end()),
              "[deep window]\r\ncentre-re=" + kDeep.centreRe + "\r\ncentre-im=" + kDeep.centreIm +
                  "\r\nwidth=1.5e-300\r\niterations=100000\r\n");

    Stored b;
    DeepView read;
    bool deepRead = false;
    std::string note;
    readParameters(withDeep, b.params(), &read, &deepRead, &note);
    EXPECT_TRUE(deepRead);
    EXPECT_EQ(read, kDeep);
    EXPECT_EQ(note, "");
    EXPECT_EQ(b.settings.viewLeft, a.settings.viewLeft);
    EXPECT_EQ(b.settings.maxIterations, 32767);
    EXPECT_FALSE(b.fullView);
    // A reader of the described lines alone reads the same settings.
    Stored c;
    // Called without the deep arguments, the reader must accept the extension lines and pass over
    // them.
    readParameters(withDeep, c.params());
    EXPECT_EQ(c.settings.viewTop, a.settings.viewTop);
    EXPECT_EQ(c.method, 'T');
}

TEST(DeepParamFile, AWindowThatDoublesHoldWritesNoExtension) {
    Stored a;
    a.settings.viewLeft = -0.75, a.settings.viewRight = 0.25;
    // The same window as in the settings, expressed as a DeepView. It adds nothing to the four
    // stored edges, so passing it must not change a single byte of the output.
    const DeepView own = deepViewOfWindow(-0.75, 0.25, a.settings.viewTop, a.settings.viewBottom);
    EXPECT_EQ(writeParameters(a.params(), &own), writeParameters(a.params()));
    // A file without the extension leaves the deep window alone and says none was read.
    Stored b;
    // Both start opposite to a plain default: the flag must be cleared by the reader, while the
    // view must keep what it held.
    DeepView read = kDeep;
    bool deepRead = true;
    readParameters(writeParameters(a.params()), b.params(), &read, &deepRead);
    EXPECT_FALSE(deepRead);
    EXPECT_EQ(read, kDeep);
    EXPECT_EQ(b.settings.viewLeft, -0.75);
}

TEST(DeepParamFile, HostileExtensionsAreIgnoredWithAReason) {
    Stored a;
    const std::vector<uint8_t> plain = writeParameters(a.params());
    const std::string lines(plain.begin(), plain.end());
    // Builds an extension with all its lines present, so that a case fails for the one value it
    // spoils. The imaginary centre stays 0.
    auto extension = [](std::string re, std::string w, std::string it = "0") {
        return "[deep window]\r\ncentre-re=" + re + "\r\ncentre-im=0\r\nwidth=" + w +
               "\r\niterations=" + it + "\r\n";
    };
    const std::string million(1000000, '3');
    // In order: a centre that is no number, widths that are zero, negative or far too small, a
    // centre that is too large, one with a million decimals, then bad iteration counts, and last
    // extensions with lines left out.
    const std::string cases[] = {
        extension("banana", "1e-20"),
        extension("0.5", "0"),
        extension("0.5", "-1e-20"),
        extension("0.5", "1e-99999999"),
        extension("0.5", "1e-200000"),
        extension("1e999", "1"),
        extension("0." + million, "1e-20"),
        extension("0.5", "1e-20", "-3"),
        extension("0.5", "1e-20", "99999999999"),
        extension("0.5", "1e-20", "many"),
        "[deep window]\r\ncentre-re=0.5\r\nwidth=1e-20\r\n",  // no centre-im
        "[deep window]\r\n",
    };
    for (const std::string& ext : cases) {
        Stored b;
        DeepView read = kDeep;
        bool deepRead = true;
        std::string note;
        // The described lines in front are valid each time, so a refusal can only come from the
        // extension. It must be all or nothing: no part of a bad window may reach `read`.
        readParameters(bytesOf(lines + ext), b.params(), &read, &deepRead, &note);
        // Messages show 60 characters at most, since one case is over a million long.
        EXPECT_FALSE(deepRead) << ext.substr(0, 60);
        EXPECT_EQ(read, kDeep) << ext.substr(0, 60);
        EXPECT_NE(note.find("deep window ignored: "), std::string::npos) << ext.substr(0, 60);
        EXPECT_EQ(b.settings.viewRight, 2);  // the described lines as they stand
    }
}

}  // namespace
