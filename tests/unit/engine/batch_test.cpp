// Properties over whole grids: the batch form equals one-by-one evaluation, the pass
// method letter changes nothing but "B" turning 0 into 1, and out-of-range methods
// reuse the last colour.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace vesper {
namespace {

constexpr int16_t kWidth = 23;   // largest column of the little surface
constexpr int16_t kHeight = 17;  // largest row

// Goes row by row over 24 columns and 19 rows, 456 pixels in all, with y running one row past
// kHeight. The order matters to callers, since a pixel that reuses the last colour depends on the
// one before it.
std::vector<PixelPos> grid() {
    std::vector<PixelPos> pixels;
    for (int16_t y = 0; y <= kHeight + 1; ++y)
        for (int16_t x = 0; x <= kWidth; ++x) pixels.push_back({x, y});
    return pixels;
}

// Settings that make every type exercise some colouring, including those that read the
// last colour.
std::vector<FractalSettings> variants(int16_t type) {
    std::vector<FractalSettings> out;
    for (int v = 0; v < 4; ++v) {
        FractalSettings s = test::typeDefaults(type);
        s.maxIterations = 60;
        switch (v) {
            case 0:
                break;
            case 1:
                // 7 lies past the outside range of 1 to 6, so an escaped pixel takes the last
                // colour and its result depends on the order of evaluation. Inside method 0 in the
                // next variant does the same for interior pixels.
                s.outsideMethod = 7;
                s.insideMethod = 2;
                break;
            case 2:
                s.outsideMethod = 4;
                s.insideMethod = 0;
                s.outsideDecomposition = true;
                break;
            case 3:
                s.outsideMethod = 2;
                s.insideMethod = 7;
                s.biomorph = true;
                break;
        }
        out.push_back(s);
    }
    return out;
}

TEST(Batch, EqualsOneByOneForEveryType) {
    const std::vector<PixelPos> pixels = grid();
    for (int16_t type = 1; type <= 9; ++type) {
        for (FractalSettings s : variants(type)) {
            SCOPED_TRACE(testing::Message() << "type " << type << " outside " << s.outsideMethod
                                            << " inside " << s.insideMethod);
            // The last colour is state of the engine, so the two forms need separate engines
            // prepared alike.
            Engine single, batch;
            single.prepareRender(s, kWidth, kHeight, 16, 'G');
            batch.prepareRender(s, kWidth, kHeight, 16, 'G');
            // Start both from the same non-zero last colour.
            single.evaluatePixel(3, 3);
            batch.evaluatePixel(3, 3);

            std::vector<int16_t> expected;
            for (PixelPos p : pixels) expected.push_back(single.evaluatePixel(p.x, p.y));
            // The fill of -99 makes an entry that the batch leaves unwritten show up as a
            // difference.
            std::vector<int16_t> got(pixels.size(), -99);
            // In uneven pieces, as a renderer would ask for rows and edges.
            std::size_t done = 0;
            for (std::size_t piece :
                 {std::size_t{1}, std::size_t{0}, std::size_t{37}, pixels.size()}) {
                // The last piece is cut to what remains: after 1, 0 and 37 pixels, 456 - 38 = 418
                // are left. The empty piece must leave the last colour as it was.
                std::size_t n = std::min(piece, pixels.size() - done);
                batch.evaluateBatch(pixels.data() + done, n, got.data() + done);
                done += n;
            }
            EXPECT_EQ(got, expected);
            EXPECT_EQ(batch.lastColour(), single.lastColour());
        }
    }
}

TEST(Batch, OutOfRangeOutsideMethodReusesTheLastColour) {
    for (int16_t type : {1, 2, 3, 4, 5, 6, 9}) {
        FractalSettings s = test::typeDefaults(type);
        s.outsideMethod = 0;
        s.insideMethod = 2;
        Engine e;
        e.prepareRender(s, kWidth, kHeight, 16, '1');
        int16_t last = e.lastColour();
        int outsidePoints = 0;
        for (PixelPos p : grid()) {
            PixelResult r = e.evaluatePixelDetailed(p.x, p.y);
            if (r.count < s.maxIterations) {
                ++outsidePoints;
                EXPECT_EQ(r.colour, last) << "type " << type << " at " << p.x << "," << p.y;
            }
            // Interior pixels update the last colour too, and inside method 2 can change it, so
            // the value handed to the next escaped pixel need not be the same over the whole grid.
            last = r.colour;
        }
        // Without an escaped pixel the comparison above would never run and the test would pass
        // while showing nothing.
        EXPECT_GT(outsidePoints, 0) << type;
    }
    Engine fresh;  // before any evaluation the last colour is 0
    EXPECT_EQ(fresh.lastColour(), 0);
}

TEST(Batch, PassMethodLetterOnlyLiftsZeroToOne) {
    const std::vector<PixelPos> pixels = grid();
    for (int16_t type = 1; type <= 9; ++type) {
        FractalSettings s = test::typeDefaults(type);
        s.insideFillColor = 0;
        std::vector<int16_t> byKey[4];
        const char keys[4] = {'1', 'T', 'G', 'B'};
        for (int k = 0; k < 4; ++k) {
            // A new engine for each letter starts from last colour 0, so nothing carries over from
            // the letter before.
            Engine e;
            e.prepareRender(s, kWidth, kHeight, 16, keys[k]);
            byKey[k].resize(pixels.size());
            e.evaluateBatch(pixels.data(), pixels.size(), byKey[k].data());
        }
        EXPECT_EQ(byKey[1], byKey[0]) << type;
        EXPECT_EQ(byKey[2], byKey[0]) << type;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            EXPECT_EQ(byKey[3][i], byKey[0][i] == 0 ? 1 : byKey[0][i]) << type;
        }
    }
}

}  // namespace
}  // namespace vesper
