// The faster pass methods against the single pass on real engine views: every pixel a
// method evaluates must end with the single pass's colour, and what it does not evaluate
// may differ only in the ways the method allows.
#include "render_rig.h"

namespace vesper::test {
namespace {

struct Rendered {
    std::vector<uint8_t> pixels;
    std::vector<std::pair<int, int>> evaluated;
};

Rendered renderView(const Mode& mode, const FractalSettings& settings, char method) {
    Rig rig(mode.number, "{Enter}");
    rig.settings = settings;
    rig.render(method, true);
    EXPECT_TRUE(rig.state.renderFinished);
    EXPECT_EQ(rig.host.reads, 1);  // only the elapsed-time box read a key
    return {rig.screen(), rig.evaluated};
}

TEST(Methods, EvaluatedPixelsMatchTheSinglePass) {
    for (const Mode& mode : {kMode320x200x16, kMode640x480x16, kMode320x200x256}) {
        const int width = mode.number == kMode640x480x16.number ? 640 : 320;
        for (int16_t type = 1; type <= 9; ++type) {
            SCOPED_TRACE(testing::Message() << mode.name << " type " << type);
            const FractalSettings view = viewWithoutSymmetry(type);
            const Rendered single = renderView(mode, view, '1');
            ASSERT_EQ(single.evaluated.size(), single.pixels.size());
            for (char method : {'T', 'G', 'B'}) {
                SCOPED_TRACE(testing::Message() << "method " << method);
                const Rendered r = renderView(mode, view, method);
                for (const auto& [x, y] : r.evaluated) {
                    if (y >= static_cast<int>(single.pixels.size()) / width)
                        continue;  // below the screen
                    const std::size_t i = static_cast<std::size_t>(y * width + x);
                    const int expected =
                        method == 'B' && single.pixels[i] == 0 ? 1 : single.pixels[i];
                    ASSERT_EQ(r.pixels[i], expected) << "pixel " << x << "," << y;
                }
                // Nothing is left uncomputed, and the methods really skip work.
                if (method == 'B') {
                    EXPECT_EQ(std::count(r.pixels.begin(), r.pixels.end(), 0), 0);
                }
                EXPECT_LT(r.evaluated.size(), single.pixels.size());
            }
        }
    }
}

// Tesseral fills only rectangles whose border is of one colour: every pixel it did not
// evaluate lies in a run between evaluated pixels of its own colour, along its row and
// along its column.
TEST(Methods, TesseralFillsOnlyBetweenBordersOfTheFillColour) {
    const Mode mode = kMode320x200x16;
    for (int16_t type : {1, 3, 7}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Rig rig(mode.number, "{Enter}");
        rig.settings = viewWithoutSymmetry(type);
        rig.render('T', true);
        std::vector<bool> done(static_cast<std::size_t>(320 * 200), false);
        for (const auto& [x, y] : rig.evaluated) done[static_cast<std::size_t>(y * 320 + x)] = true;
        auto evaluatedOf = [&](int x, int y) {
            return done[static_cast<std::size_t>(y * 320 + x)];
        };
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (evaluatedOf(x, y)) continue;
                const int c = rig.at(x, y);
                int l = x, r = x, u = y, d = y;
                while (!evaluatedOf(l, y)) --l;  // the screen's edges are always evaluated
                while (!evaluatedOf(r, y)) ++r;
                while (!evaluatedOf(x, u)) --u;
                while (!evaluatedOf(x, d)) ++d;
                ASSERT_TRUE(rig.at(l, y) == c && rig.at(r, y) == c && rig.at(x, u) == c &&
                            rig.at(x, d) == c)
                    << "filled pixel " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace vesper::test
