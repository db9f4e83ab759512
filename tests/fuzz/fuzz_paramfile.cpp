// Parameter-file reader. Any bytes load without undefined behaviour, and what was loaded
// survives the round trip: saving it and loading the saved file gives the same settings
// (reals to the precision of their 18 written decimals), and saving again gives the same
// bytes, so a file the program wrote reads back as it was meant.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "files/paramfile.h"
#include "fuzz_check.h"
#include "render/render.h"

using namespace vesper;

namespace {

struct Loaded {
    FractalSettings settings;
    RenderState state;
    char key = '1';
    bool fullView = true;
    StoredParams params() {
        return StoredParams{settings, state.resumeX, state.resumeY, key, fullView};
    }
};

// The written text has 18 decimals, and at most 18 significant digits.
bool closeEnough(double a, double b) {
    if (a == b) return true;
    const double tolerance = std::fmax(1e-18, std::fabs(a) * 1e-17);
    return std::fabs(a - b) <= tolerance;
}

// Returns the number of lines.
int checkWellFormed(const std::vector<uint8_t>& file) {
    int lines = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n') {
            FUZZ_CHECK(i > 0 && file[i - 1] == '\r', "line %d does not end in CR LF", lines + 1);
            ++lines;
        }
    }
    FUZZ_CHECK(!file.empty() && file.back() == '\n', "the last line has no end");
    FUZZ_CHECK(lines >= 16 && lines <= 19, "%d lines written", lines);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Loaded first;
    const int consumed = readParameters(std::span<const uint8_t>(data, size), first.params());
    FUZZ_CHECK(consumed >= 0 && consumed <= 19, "%d lines consumed", consumed);

    const std::vector<uint8_t> saved = writeParameters(first.params());
    const int written = checkWellFormed(saved);

    Loaded second;
    const int reread = readParameters(saved, second.params());
    const std::string text(saved.begin(), saved.end());
    FUZZ_CHECK(reread == written, "%d of the %d saved lines read back\n%s", reread, written,
               text.c_str());

    const FractalSettings& a = first.settings;
    const FractalSettings& b = second.settings;
    FUZZ_CHECK(a.fractalType == b.fractalType, "type %d -> %d", a.fractalType, b.fractalType);
    FUZZ_CHECK(a.maxIterations == b.maxIterations, "iterations %d -> %d", a.maxIterations,
               b.maxIterations);
    FUZZ_CHECK(first.key == second.key, "method %d -> %d", first.key, second.key);
    FUZZ_CHECK(
        first.state.resumeX == second.state.resumeX && first.state.resumeY == second.state.resumeY,
        "resume (%d, %d) -> (%d, %d)", first.state.resumeX, first.state.resumeY,
        second.state.resumeX, second.state.resumeY);
    const double reals[2][6] = {
        {a.param1, a.param2, a.viewLeft, a.viewRight, a.viewTop, a.viewBottom},
        {b.param1, b.param2, b.viewLeft, b.viewRight, b.viewTop, b.viewBottom}};
    for (int i = 0; i < 6; ++i)
        FUZZ_CHECK(closeEnough(reals[0][i], reals[1][i]), "real %d: %.17g -> %.17g\n%s", i,
                   reals[0][i], reals[1][i], text.c_str());
    FUZZ_CHECK(a.insideMethod == b.insideMethod && a.insideFillColor == b.insideFillColor &&
                   a.outsideMethod == b.outsideMethod && a.outsideFillColor == b.outsideFillColor,
               "colouring changed");
    FUZZ_CHECK(a.outsideDecomposition == b.outsideDecomposition &&
                   a.outsideDecompDivision == b.outsideDecompDivision,
               "decomposition %d/%d -> %d/%d", a.outsideDecomposition, a.outsideDecompDivision,
               b.outsideDecomposition, b.outsideDecompDivision);
    FUZZ_CHECK(a.outsideDecompDivision >= 1 && a.outsideDecompDivision <= 255, "division %d loaded",
               a.outsideDecompDivision);
    FUZZ_CHECK(a.biomorph == b.biomorph && first.fullView == second.fullView, "flags changed");

    // Once written, the text is a fixed point of load and save.
    const std::vector<uint8_t> again = writeParameters(second.params());
    FUZZ_CHECK(again == saved, "saving the reloaded settings changed the file\n%s---\n%s",
               text.c_str(), std::string(again.begin(), again.end()).c_str());
    return 0;
}
