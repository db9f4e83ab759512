// The vectorised, threaded batch path against one-by-one evaluation: the same colour and
// the same count for every pixel, on the benchmark views (at reduced sizes) and on random
// settings that reach every type, colouring and bookkeeping, NaN and infinite orbits
// included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace vesper {
namespace {

struct Reference {
    std::vector<int16_t> colours;
    std::vector<int32_t> counts;
    int16_t last = 0;
};

Reference oneByOne(FractalSettings s, int w, int h, int numColors, char key,
                   const std::vector<PixelPos>& pixels) {
    Engine e;
    e.prepareRender(s, w, h, numColors, key);
    Reference r;
    for (PixelPos p : pixels) {
        PixelResult got = e.evaluatePixelDetailed(p.x, p.y);
        r.colours.push_back(got.colour);
        r.counts.push_back(got.count);
    }
    r.last = e.lastColour();
    return r;
}

std::vector<PixelPos> wholeSurface(int w, int h) {
    std::vector<PixelPos> pixels;
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            pixels.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    return pixels;
}

std::vector<EvalPath> fastPaths() {
    std::vector<EvalPath> paths{EvalPath::Sse2};
    if (Engine::hasAvx2()) paths.push_back(EvalPath::Avx2);
    return paths;
}

// Every fast path, on one thread and on several, must give the reference exactly.
void expectSameAsOneByOne(const FractalSettings& s, int w, int h, int numColors, char key,
                          const std::vector<PixelPos>& pixels) {
    const Reference want = oneByOne(s, w, h, numColors, key, pixels);
    for (EvalPath path : fastPaths()) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message()
                         << "path " << static_cast<int>(path) << ", threads " << threads);
            Engine e;
            ASSERT_TRUE(e.setEvalPath(path));
            e.setThreads(threads);
            FractalSettings copy = s;
            e.prepareRender(copy, w, h, numColors, key);
            std::vector<int16_t> colours(pixels.size(), -99);
            std::vector<int32_t> counts(pixels.size(), -99);
            e.evaluateBatch(pixels.data(), pixels.size(), colours.data(), counts.data());
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if (colours[i] != want.colours[i] || counts[i] != want.counts[i]) {
                    ADD_FAILURE() << "pixel " << pixels[i].x << "," << pixels[i].y << ": colour "
                                  << colours[i] << " count " << counts[i] << ", one by one "
                                  << want.colours[i] << " count " << want.counts[i];
                    return;
                }
            }
            EXPECT_EQ(e.lastColour(), want.last);
        }
    }
}

FractalSettings mandelbrot(double left, double right, double top, double bottom,
                           int16_t iterations) {
    FractalSettings s = test::typeDefaults(1);
    s.viewLeft = left;
    s.viewRight = right;
    s.viewTop = top;
    s.viewBottom = bottom;
    s.maxIterations = iterations;
    return s;
}

TEST(FastPath, BenchmarkViewsAtReducedSizes) {
    const double cx = -0.743643887, cy = 0.131825904;
    FractalSettings julia = test::typeDefaults(2);
    julia.maxIterations = 1000;
    FractalSettings newton = test::typeDefaults(7);
    newton.maxIterations = 1000;
    const struct {
        const char* name;
        FractalSettings settings;
    } views[] = {
        {"V1", mandelbrot(-2, 1.2, -1.2, 1.2, 80)},
        {"V2", mandelbrot(-2, 1.2, -1.2, 1.2, 32767)},
        {"V3", mandelbrot(cx - 0.000025, cx + 0.000025, cy - 0.00001875, cy + 0.00001875, 5000)},
        {"V4", mandelbrot(-2, 1.2, -1.2, 1.2, 1000)},
        {"V5", julia},
        {"V6", newton},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        expectSameAsOneByOne(view.settings, 47, 35, 16, '1', wholeSurface(47, 35));
    }
}

// Random settings: any type, colouring, bookkeeping, colour count and pass letter, over
// windows from the ordinary to the absurd.
TEST(FastPath, RandomSettingsGiveTheSameColoursAndCounts) {
    std::mt19937 rng(20240611);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int colourCounts[] = {2, 4, 16, 256};
    const char keys[] = {'1', 'T', 'G', 'B'};
    for (int trial = 0; trial < 160; ++trial) {
        FractalSettings s = test::typeDefaults(static_cast<int16_t>(pick(1, 9)));
        const double scale = std::pow(10.0, uniform(-9, 1));
        const double left = uniform(-2.5, 1.5);
        const double top = uniform(-1.5, 1.5);
        s.viewLeft = left;
        s.viewRight = left + scale * uniform(0.5, 4);
        s.viewTop = top;
        s.viewBottom = top + scale * uniform(0.5, 3);
        if (trial % 5 == 1) s.param1 = uniform(-2, 2), s.param2 = uniform(-2, 2);
        if (trial % 17 == 3) s.viewRight = nan;                         // NaN orbits throughout
        if (trial % 17 == 7) s.viewLeft = -1e300, s.viewRight = 1e300;  // overflow to infinity
        if (trial % 17 == 11) s.param1 = inf;
        s.maxIterations = static_cast<int16_t>(trial % 13 == 0 ? pick(-3, 2) : pick(1, 400));
        s.outsideMethod = static_cast<int16_t>(pick(1, 6));
        s.insideMethod = static_cast<int16_t>(pick(1, 7));
        s.outsideDecomposition = pick(0, 3) == 0;
        s.outsideDecompDivision = static_cast<int16_t>(pick(1, 255));
        s.insideDecompDivision = static_cast<int16_t>(pick(1, 255));
        s.biomorph = pick(0, 3) == 0;
        s.outsideFillColor = static_cast<int16_t>(pick(-40000, 40000));
        s.insideFillColor = static_cast<int16_t>(pick(-40000, 40000));
        const int w = pick(1, 40), h = pick(1, 30);
        const int numColors = colourCounts[pick(0, 3)];
        const char key = keys[pick(0, 3)];
        // Pixels in any order, repeats and the row below the surface included.
        std::vector<PixelPos> pixels;
        // Small batches run fewer lanes; large ones are shared among threads.
        const int n = trial % 4 == 0   ? pick(1, 9)
                      : trial % 4 == 1 ? pick(2100, 4000)
                                       : pick(1, 700);
        for (int i = 0; i < n; ++i)
            pixels.push_back(
                {static_cast<int16_t>(pick(0, w)), static_cast<int16_t>(pick(0, h + 1))});
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << " type " << s.fractalType << " outside "
                     << s.outsideMethod << " inside " << s.insideMethod);
        expectSameAsOneByOne(s, w, h, numColors, key, pixels);
    }
}

// Orbits that end while whole blocks of pixels still run side by side from their start:
// limits around the few passes they are given, with colourings that need the orbit's
// state and ones that need only its count, on every type.
TEST(FastPath, OrbitsEndingWithinTheFirstPasses) {
    for (int16_t type = 1; type <= 9; ++type) {
        for (int16_t limit : {1, 3, 11, 12, 13, 40}) {
            for (auto [outside, inside] :
                 {std::pair{1, 5}, std::pair{1, 1}, std::pair{2, 7}, std::pair{6, 3}}) {
                FractalSettings s = test::typeDefaults(type);
                s.maxIterations = limit;
                s.outsideMethod = static_cast<int16_t>(outside);
                s.insideMethod = static_cast<int16_t>(inside);
                SCOPED_TRACE(testing::Message() << "type " << type << " limit " << limit
                                                << " outside " << outside << " inside " << inside);
                expectSameAsOneByOne(s, 39, 29, 16, '1', wholeSurface(39, 29));
            }
        }
    }
}

// Where the colours read the last colour the batch runs in order on every path.
TEST(FastPath, OutOfRangeMethodsStillFollowTheOrder) {
    for (auto [outside, inside] : {std::pair{0, 2}, std::pair{3, 8}, std::pair{7, -1}}) {
        FractalSettings s = mandelbrot(-2, 1.2, -1.2, 1.2, 50);
        s.outsideMethod = static_cast<int16_t>(outside);
        s.insideMethod = static_cast<int16_t>(inside);
        expectSameAsOneByOne(s, 31, 23, 16, '1', wholeSurface(31, 23));
    }
}

TEST(FastPath, PathsAndThreads) {
    Engine e;
    EXPECT_NE(e.evalPath(), EvalPath::Fastest);
    EXPECT_EQ(e.setEvalPath(EvalPath::Avx2), Engine::hasAvx2());
    EXPECT_TRUE(e.setEvalPath(EvalPath::Scalar));
    EXPECT_EQ(e.evalPath(), EvalPath::Scalar);
    EXPECT_GE(e.threads(), 1);
    e.setThreads(3);
    EXPECT_EQ(e.threads(), 3);
}

}  // namespace
}  // namespace vesper
