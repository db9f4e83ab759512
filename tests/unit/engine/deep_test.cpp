// The deep path: perturbation against the direct high-precision orbit on sampled
// pixels of deep windows, the switch from the double path, and what the batch form and
// the thread count must not change.
#include "engine/deep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/deepview.h"
#include "engine/engine.h"
#include "engine_fixture.h"

namespace vesper {
namespace {

constexpr int32_t kWidth = 639;   // largest column
constexpr int32_t kHeight = 479;  // largest row

// Pixels spread over the surface, corners and centre included.
std::vector<PixelPos> samples() {
    std::vector<PixelPos> out;
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x <= 10; ++x)
            out.push_back(
                {static_cast<int16_t>(x * kWidth / 10), static_cast<int16_t>(y * kHeight / 8)});
    return out;
}

struct Picture {
    std::vector<int16_t> colours;
    std::vector<int32_t> counts;
};

Picture render(const FractalSettings& given, const DeepView& v, DeepMethod method,
               const std::vector<PixelPos>& pixels, int threads = 0) {
    FractalSettings s = given;
    Engine e;
    e.setThreads(threads);
    e.prepareDeepRender(s, v, kWidth, kHeight, 256, '1', method);
    EXPECT_TRUE(e.deep());
    Picture p;
    p.colours.resize(pixels.size());
    p.counts.resize(pixels.size());
    e.evaluateBatch(pixels.data(), pixels.size(), p.colours.data(), p.counts.data());
    return p;
}

// A centre at `base` plus digit * 10^-(depth + 1): a fraction of a window 10^-depth wide
// away from the point, so the window holds the point's neighbourhood.
std::string near(int base, int digit, int depth) {
    if (base == 0) return std::to_string(digit) + "e-" + std::to_string(depth + 1);
    return std::to_string(base) + "." + std::string(static_cast<std::size_t>(depth), '0') +
           std::to_string(digit);
}

struct DeepCase {
    int16_t type;
    int re, im;  // the point whose neighbourhood is shown
    int16_t insideMethod;
    int deepest;   // the deepest width tried: 10^-deepest
    bool uniform;  // the point's neighbourhood may be one colour
};

// Mandelbrot beside the Misiurewicz point i, whose neighbourhood has structure at every
// depth, and beside -1, the centre of the period-2 bulb, whose orbits pass through 0
// every other step; Julia of c = i beside i and 0, which lie on its Julia set: orbits
// from beside 0 start at 0, where their differences square, so they need many more
// steps to part (and the direct orbit many more bits), and are tried less deep.
const DeepCase kCases[] = {
    {1, 0, 1, 5, 1000, false}, {1, -1, 0, 2, 1000, true}, {1, -1, 0, 7, 1000, true},
    {2, 0, 1, 5, 1000, false}, {2, 0, 1, 3, 1000, false}, {2, 0, 0, 5, 60, false},
};

TEST(DeepPath, PerturbationAgreesWithDirectOrbit) {
    const std::vector<PixelPos> pixels = samples();
    std::size_t total = 0, differing = 0;
    for (const DeepCase& c : kCases) {
        FractalSettings s = test::typeDefaults(c.type);
        if (c.type == 2) {
            s.param1 = 0;
            s.param2 = 1;
        }
        s.insideMethod = c.insideMethod;
        s.outsideMethod = 1;
        for (int depth : {20, 60, 300, 1000}) {
            if (depth > c.deepest) continue;
            const std::string re = near(c.re, 3, depth), im = near(c.im, 1, depth);
            DeepView v;
            v.centreRe = re;
            v.centreIm = im;
            v.width = "1e-" + std::to_string(depth);
            v.maxIterations = 3 * depth + 200;
            const Picture direct = render(s, v, DeepMethod::Direct, pixels);
            const Picture perturbed = render(s, v, DeepMethod::Perturbation, pixels);
            std::set<int32_t> counts(direct.counts.begin(), direct.counts.end());
            // Structure: the sampled pixels do not all end alike.
            EXPECT_GT(counts.size(), c.uniform ? 0u : 5u)
                << "type " << c.type << " inside " << c.insideMethod << " depth " << depth;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                ++total;
                if (direct.colours[i] != perturbed.colours[i] ||
                    direct.counts[i] != perturbed.counts[i])
                    ++differing;
            }
        }
    }
    // Chaotic boundary pixels may end a step apart; measured: none of these.
    EXPECT_LE(differing * 100, total);
    std::printf("%zu of %zu sampled pixels differ\n", differing, total);
}

// The Phoenix, Dragon and Attractor Basin types beside points with structure at every
// depth, whose orbits meet the place where their step loses the difference: Phoenix of
// (c, f) beside (-2, 0), the tip of its f = 0 slice, whose critical orbit lands on the
// repelling fixed point 2; its Julia type beside its start 0; Dragon of C beside 4,
// whose critical orbit 1/2, 1, 0 ends on the repelling fixed point 0, and its Julia
// type and the Basin beside their repelling fixed point 0.
TEST(DeepPath, PerturbationAgreesWithDirectOrbitForTheOtherTypes) {
    struct Case {
        int16_t type;
        int re, im;
        int16_t insideMethod;
        bool uniform;
    };
    const Case cases[] = {
        {3, -2, 0, 1, false}, {4, 0, 0, 1, true},  {5, 4, 0, 1, false},
        {6, 0, 0, 1, false},  {9, 0, 0, 1, false}, {6, 0, 0, 3, false},
        {9, 0, 0, 7, false},  {3, -2, 0, 4, false},
    };
    const std::vector<PixelPos> pixels = samples();
    std::size_t total = 0, differing = 0;
    for (const Case& c : cases) {
        FractalSettings s = test::typeDefaults(c.type);
        s.insideMethod = c.insideMethod;
        s.outsideMethod = 1;
        for (int depth : {20, 60, 300, 1000}) {
            DeepView v;
            v.centreRe = c.re < 0 ? "-" + near(-c.re, 3, depth) : near(c.re, 3, depth);
            v.centreIm = near(c.im, 1, depth);
            v.width = "1e-" + std::to_string(depth);
            v.maxIterations = 3 * depth + 200;
            const Picture direct = render(s, v, DeepMethod::Direct, pixels);
            const Picture perturbed = render(s, v, DeepMethod::Perturbation, pixels);
            std::set<int32_t> counts(direct.counts.begin(), direct.counts.end());
            EXPECT_GT(counts.size(), c.uniform ? 0u : 5u)
                << "type " << c.type << " inside " << c.insideMethod << " depth " << depth;
            std::size_t here = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                ++total;
                if (direct.colours[i] != perturbed.colours[i] ||
                    direct.counts[i] != perturbed.counts[i])
                    ++here;
            }
            differing += here;
            std::printf("type %d inside %d depth %d: %zu counts, %zu differ\n", c.type,
                        c.insideMethod, depth, counts.size(), here);
        }
    }
    EXPECT_LE(differing * 100, total);
    std::printf("%zu of %zu sampled pixels differ\n", differing, total);
}

// Julia of c = -1 beside -1.3 and -1: every orbit falls into the cycle 0, -1, -1, ...
// which meets 0 every other step ever more closely, so the full point soon lies nearer
// 0 than its difference from the reference, and the difference squares its way far
// below any double: the perturbed orbits must still end as the direct ones do.
TEST(DeepPath, OrbitsThatMeetZeroAgreeWithTheDirectOrbit) {
    std::vector<PixelPos> pixels;
    for (int16_t y = 0; y <= kHeight; y += 40)
        for (int16_t x = 0; x <= kWidth; x += 40) pixels.push_back({x, y});
    FractalSettings s = test::typeDefaults(2);
    s.param1 = -1;
    s.param2 = 0;
    s.outsideMethod = 1;
    for (const char* re : {"-1.3000000000000000000003", "-1.0000000000000000000003"}) {
        DeepView v;
        v.centreRe = re;
        v.centreIm = "1e-21";
        v.width = "1e-20";
        v.maxIterations = 1000;
        const Picture direct = render(s, v, DeepMethod::Direct, pixels);
        const Picture perturbed = render(s, v, DeepMethod::Perturbation, pixels);
        EXPECT_EQ(perturbed.colours, direct.colours) << re;
        EXPECT_EQ(perturbed.counts, direct.counts) << re;
    }
}

// Runs of steps skipped as one linear map must end no orbit the step-by-step loop would
// have ended inside them. Here every orbit ends exactly where the reference's would:
// settling at a fixed point (inside the main cardioid, and for Julia of c inside it) or
// escaping beside an escaping reference, or at the limit, while the differences stay far
// inside every run's radius. The orbits end at the same step as the direct ones, at the
// same point.
TEST(DeepPath, SkippedRunsEndNoOrbit) {
    struct Case {
        int16_t type;
        const char* re;
        const char* im;
        bool biomorph;
    };
    const Case cases[] = {
        {1, "-0.1000000000000000000000000000003", "0.1000000000000000000000000000001", false},
        {1, "0.3000000000000000000000000000003", "0.1000000000000000000000000000001", false},
        {1, "0.3000000000000000000000000000003", "0.1000000000000000000000000000001", true},
        {2, "0.1000000000000000000000000000003", "0.1000000000000000000000000000001", false},
        {2, "0.9000000000000000000000000000003", "0.9000000000000000000000000000001", false},
        // inside the period-2 bulb: the orbits never settle and run to the limit
        {1, "-1.0000000000000000000000000000003", "0.1000000000000000000000000000001", false},
    };
    for (const Case& c : cases) {
        FractalSettings s = test::typeDefaults(c.type);
        s.param1 = -0.1;
        s.param2 = 0.1;
        s.biomorph = c.biomorph;
        DeepView v;
        v.centreRe = c.re;
        v.centreIm = c.im;
        v.width = "1e-30";
        v.maxIterations = 5000;
        const auto direct = DeepRender::make(s, v, kWidth, kHeight, DeepMethod::Direct);
        const auto perturbed = DeepRender::make(s, v, kWidth, kHeight, DeepMethod::Perturbation);
        ASSERT_TRUE(direct && perturbed);
        for (int y = 0; y <= kHeight; y += 119)
            for (int x = 0; x <= kWidth; x += 159) {
                const OrbitState a = direct->trace(x, y);
                const OrbitState b = perturbed->trace(x, y);
                EXPECT_EQ(b.steps, a.steps) << c.type << " " << c.re << " " << x << "," << y;
                EXPECT_EQ(b.n, a.n) << c.type << " " << c.re;
                EXPECT_NEAR(b.u, a.u, 1e-9 * (1 + std::fabs(a.u))) << c.type << " " << c.re;
                EXPECT_NEAR(b.v, a.v, 1e-9 * (1 + std::fabs(a.v))) << c.type << " " << c.re;
            }
    }
}

// The switch: the double path keeps every window its tables resolve to within half a
// step, and the deep path takes the rest; a view that does not parse stays double.
TEST(DeepPath, NeedsDeepWhereTheTablesStray) {
    struct Case {
        const char* re;
        const char* im;
        const char* width;
        bool deep;
    };
    const Case cases[] = {
        {"0", "0", "4", false},
        {"-0.743643887037151", "0.131825904205330", "1e-5", false},
        {"-0.743643887037151", "0.131825904205330", "1e-9", false},
        {"-0.743643887037151", "0.131825904205330", "1e-13", true},
        {"-0.743643887037151", "0.131825904205330", "1e-15", true},
        {"0", "0", "1e-20", false},  // doubles near 0 are fine-grained
        {"0", "0", "1e-300", true},  // a step below what the tables hold
        {"1e-310", "0", "1e-305", true},
        {"abc", "0", "1e-20", false},
        {"0", "0", "0", false},
        {"0", "0", "-1e-20", false},
        {"0", "0", "nan", false},
        {"0", "0", "1e-20x", false},
    };
    for (const Case& c : cases) {
        DeepView v;
        v.centreRe = c.re;
        v.centreIm = c.im;
        v.width = c.width;
        EXPECT_EQ(Engine::needsDeep(v, kWidth, kHeight), c.deep) << c.re << " " << c.width;
    }
}

// Every thread count gives the same colours and counts, in the batch and pixel by pixel.
TEST(DeepPath, SameResultOnAnyThreadCount) {
    FractalSettings s = test::typeDefaults(1);
    DeepView v;
    v.centreRe = near(0, 3, 40);
    v.centreIm = near(1, 1, 40);
    v.width = "1e-40";
    v.maxIterations = 2000;
    std::vector<PixelPos> pixels;
    for (int16_t y = 0; y <= kHeight; y += 7)
        for (int16_t x = 0; x <= kWidth; x += 5) pixels.push_back({x, y});
    const Picture one = render(s, v, DeepMethod::Perturbation, pixels, 1);
    const Picture many = render(s, v, DeepMethod::Perturbation, pixels, 8);
    EXPECT_EQ(one.colours, many.colours);
    EXPECT_EQ(one.counts, many.counts);
    FractalSettings t = s;
    Engine e;
    e.prepareDeepRender(t, v, kWidth, kHeight, 256, '1');
    for (std::size_t i = 0; i < pixels.size(); i += 97) {
        const PixelResult r = e.evaluatePixelDetailed(pixels[i].x, pixels[i].y);
        EXPECT_EQ(r.colour, one.colours[i]);
        EXPECT_EQ(r.count, one.counts[i]);
    }
}

}  // namespace
}  // namespace vesper
