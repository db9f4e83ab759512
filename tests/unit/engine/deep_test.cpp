// The deep path: perturbation against the direct high-precision orbit on sampled
// pixels of deep windows, the switch from the double path, and what the batch form and
// the thread count must not change.
#include "engine/deep.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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

// The decimal text of x, to `digits` significant digits.
std::string decimalOf(mpfr_srcptr x, int digits) {
    mpfr_exp_t e = 0;
    char* d = mpfr_get_str(nullptr, &e, 10, static_cast<std::size_t>(digits), x, MPFR_RNDN);
    std::string t = d;
    mpfr_free_str(d);
    const bool negative = t[0] == '-';
    if (negative) t.erase(0, 1);
    return (negative ? "-0." : "0.") + t + "e" + std::to_string(e);
}

// Points whose orbits land on a repelling cycle of period 2, so that their
// neighbourhoods have structure at every depth and their orbits never settle; each is
// found in high precision at `bits`.
struct CyclePoint {
    int16_t type;
    double p1, p2;
    int16_t insideMethod;
    bool biomorph;
    int stepsPerDigit;  // the orbits beside the point part from the cycle this slowly
    int deepest;        // the deepest width tried: 10^-deepest
    bool uniform;       // the neighbourhood may end alike
};

void cyclePoint(int16_t type, mpfr_ptr re, mpfr_ptr im) {
    const mpfr_prec_t p = mpfr_get_prec(re);
    mpfr_t a, b, t;
    mpfr_inits2(p, a, b, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_zero(im, 1);
    switch (type) {
        case 3: {
            // Phoenix at f = 0: the real c whose orbit 0, c, c^2 + c, z3 meets the 2-cycle
            // z^2 + z + c + 1 = 0 at z3; by secants from two doubles beside it.
            auto miss = [&](mpfr_ptr out, mpfr_srcptr c) {
                mpfr_set(out, c, MPFR_RNDN);
                for (int k = 0; k < 2; ++k) {
                    mpfr_sqr(out, out, MPFR_RNDN);
                    mpfr_add(out, out, c, MPFR_RNDN);
                }
                mpfr_sqr(t, out, MPFR_RNDN);
                mpfr_add(out, out, t, MPFR_RNDN);
                mpfr_add(out, out, c, MPFR_RNDN);
                mpfr_add_ui(out, out, 1, MPFR_RNDN);
            };
            mpfr_t x0, x1, f0, f1;
            mpfr_inits2(p, x0, x1, f0, f1, static_cast<mpfr_ptr>(nullptr));
            mpfr_set_d(x0, -1.839286755214, MPFR_RNDN);
            mpfr_set_d(x1, -1.839286755215, MPFR_RNDN);
            miss(f0, x0);
            for (int k = 0; k < 60 && !mpfr_equal_p(x0, x1); ++k) {
                miss(f1, x1);
                if (mpfr_equal_p(f0, f1)) break;
                mpfr_sub(a, x1, x0, MPFR_RNDN);
                mpfr_sub(b, f1, f0, MPFR_RNDN);
                mpfr_div(a, a, b, MPFR_RNDN);
                mpfr_mul(a, a, f1, MPFR_RNDN);
                mpfr_set(x0, x1, MPFR_RNDN);
                mpfr_set(f0, f1, MPFR_RNDN);
                mpfr_sub(x1, x1, a, MPFR_RNDN);
            }
            mpfr_set(re, x1, MPFR_RNDN);
            mpfr_clears(x0, x1, f0, f1, static_cast<mpfr_ptr>(nullptr));
            break;
        }
        case 4:  // with p1 = -1, p2 = 2 the state (1, 0) goes to (0, 1) and back
            mpfr_set_ui(im, 1, MPFR_RNDN);
            mpfr_set_zero(re, 1);
            break;
        case 5:  // C = 1 - sqrt(1 - 4i), where Dragon's orbit of 1/2 is Mandelbrot's of i
            mpfr_sqrt_ui(t, 17, MPFR_RNDN);
            mpfr_add_ui(a, t, 1, MPFR_RNDN);
            mpfr_div_2ui(a, a, 1, MPFR_RNDN);
            mpfr_sqrt(a, a, MPFR_RNDN);
            mpfr_sub_ui(b, t, 1, MPFR_RNDN);
            mpfr_div_2ui(b, b, 1, MPFR_RNDN);
            mpfr_sqrt(im, b, MPFR_RNDN);
            mpfr_ui_sub(re, 1, a, MPFR_RNDN);
            break;
        case 6:  // C = 21/4: 5/21 and 20/21 make a 2-cycle
            mpfr_set_ui(re, 5, MPFR_RNDN);
            mpfr_div_ui(re, re, 21, MPFR_RNDN);
            break;
        default:  // Basin with p1 = 0: -1 - i sqrt(3) and -1 + i sqrt(3), |z|^2 = 4
            mpfr_set_si(re, -1, MPFR_RNDN);
            mpfr_sqrt_ui(im, 3, MPFR_RNDN);
            break;
    }
    mpfr_clears(a, b, t, static_cast<mpfr_ptr>(nullptr));
}

// The Phoenix, Dragon and Attractor Basin types beside points of repelling 2-cycles:
// the full points pass near the places where the steps lose the difference (the
// Dragon types' 1/2 and 0, the others' 0) and the orbits part from the cycle only
// after many steps, through every form of the difference.
TEST(DeepPath, PerturbationAgreesWithDirectOrbitForTheOtherTypes) {
    // The Phoenix orbits of a real (c, f) are real: beside the point they stay bounded
    // and chaotic, where no two computations end at one point, so only their counts are
    // compared (inside method 5). The Basin's cycle lies on the bail-out circle of 4: with
    // biomorph marking it is 100.
    const CyclePoint cases[] = {
        {3, 0, 0, 5, false, 4, 300, true},    {4, -1, 2, 1, false, 7, 300, false},
        {4, -1, 2, 3, false, 7, 60, false},   {5, 0, 0, 1, false, 3, 1000, false},
        {5, 0, 0, 4, false, 3, 60, false},    {6, 5.25, 0, 1, false, 2, 1000, false},
        {6, 5.25, 0, 3, false, 2, 60, false}, {9, 0, 0, 1, true, 3, 300, false},
        {9, 0, 0, 3, true, 3, 60, false},
    };
    const std::vector<PixelPos> pixels = samples();
    std::size_t total = 0, differing = 0;
    for (const CyclePoint& c : cases) {
        FractalSettings s = test::typeDefaults(c.type);
        s.param1 = c.p1;
        s.param2 = c.p2;
        s.insideMethod = c.insideMethod;
        s.outsideMethod = 1;
        s.biomorph = c.biomorph;
        for (int depth : {20, 60, 300, 1000}) {
            if (depth > c.deepest) continue;
            const mpfr_prec_t bits = static_cast<mpfr_prec_t>(4 * depth + 200);
            mpfr_t re, im, off;
            mpfr_inits2(bits, re, im, off, static_cast<mpfr_ptr>(nullptr));
            cyclePoint(c.type, re, im);
            // A fraction of the window away from the point, as near() places it.
            mpfr_set_str(off, ("3e-" + std::to_string(depth + 1)).c_str(), 10, MPFR_RNDN);
            mpfr_add(re, re, off, MPFR_RNDN);
            mpfr_set_str(off, ("1e-" + std::to_string(depth + 1)).c_str(), 10, MPFR_RNDN);
            mpfr_add(im, im, off, MPFR_RNDN);
            DeepView v;
            v.centreRe = decimalOf(re, depth + 12);
            v.centreIm = decimalOf(im, depth + 12);
            mpfr_clears(re, im, off, static_cast<mpfr_ptr>(nullptr));
            v.width = "1e-" + std::to_string(depth);
            v.maxIterations = c.stepsPerDigit * depth + 200;
            const Picture direct = render(s, v, DeepMethod::Direct, pixels);
            const Picture perturbed = render(s, v, DeepMethod::Perturbation, pixels);
            std::set<int32_t> counts(direct.counts.begin(), direct.counts.end());
            // Structure: the sampled pixels end at several counts.
            EXPECT_GE(counts.size(), c.uniform ? 1u : 4u)
                << "type " << c.type << " inside " << c.insideMethod << " depth " << depth;
            std::size_t here = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                ++total;
                if (direct.colours[i] != perturbed.colours[i] ||
                    direct.counts[i] != perturbed.counts[i])
                    ++here;
            }
            differing += here;
        }
    }
    // Measured: none of these.
    EXPECT_LE(differing * 100, total);
    std::printf("%zu of %zu sampled pixels differ\n", differing, total);
}

// A point of the Phoenix set's edge, found by halving: along f at c = -1.5 (`alongF`),
// else along c at f = -0.5, between a point whose orbit stays within `limit` steps and
// one whose orbit escapes, to the precision of `c` and `f`.
void phoenixEdge(bool alongF, int32_t limit, mpfr_ptr c, mpfr_ptr f) {
    const mpfr_prec_t p = mpfr_get_prec(c);
    mpfr_t lo, hi, x, xp, t, q;
    mpfr_inits2(p, lo, hi, x, xp, t, q, static_cast<mpfr_ptr>(nullptr));
    mpfr_ptr moved = alongF ? f : c;
    mpfr_set_d(alongF ? c : f, alongF ? -1.5 : -0.5, MPFR_RNDN);
    mpfr_set_d(lo, alongF ? 0.26 : -1, MPFR_RNDN);
    mpfr_set_d(hi, alongF ? 0.27 : -3, MPFR_RNDN);
    auto stays = [&] {
        mpfr_set_zero(x, 1);
        mpfr_set_zero(xp, 1);
        for (int32_t n = 0; n < limit; ++n) {
            mpfr_sqr(t, x, MPFR_RNDN);
            if (mpfr_cmp_ui(t, 4) >= 0) return false;
            mpfr_add(t, t, c, MPFR_RNDN);
            mpfr_mul(q, f, xp, MPFR_RNDN);
            mpfr_add(t, t, q, MPFR_RNDN);
            mpfr_swap(xp, x);
            mpfr_swap(x, t);
        }
        return true;
    };
    for (mpfr_prec_t k = 0; k < p - 8; ++k) {
        mpfr_add(moved, lo, hi, MPFR_RNDN);
        mpfr_div_2ui(moved, moved, 1, MPFR_RNDN);
        mpfr_set(stays() ? lo : hi, moved, MPFR_RNDN);
    }
    mpfr_set(moved, lo, MPFR_RNDN);
    mpfr_clears(lo, hi, x, xp, t, q, static_cast<mpfr_ptr>(nullptr));
}

// The Phoenix set by its edge, where the orbits escape after long chaotic runs: by
// perturbation, doubles lose the difference's digits there some hundreds of steps
// before the orbits escape, and without an estimate of that error 60 to 70 % of the
// pixels along f end at other counts than the direct orbit's. Along f at c = -1.5 the
// chaos takes nearly every pixel to the direct path; along c at f = -0.5 perturbation
// keeps nearly all.
TEST(DeepPath, PhoenixSetByItsEdgeKeepsTheDirectCounts) {
    FractalSettings s = test::typeDefaults(3);
    s.insideMethod = 5;
    s.outsideMethod = 1;
    const std::vector<PixelPos> pixels = samples();
    for (const bool alongF : {true, false}) {
        for (int depth : {20, 60, 300}) {
            SCOPED_TRACE(testing::Message() << "along f " << alongF << " depth " << depth);
            DeepView v;
            // Neighbours part after some steps a digit of the width.
            v.maxIterations = 4 * depth + 1000;
            mpfr_t c, f;
            mpfr_inits2(static_cast<mpfr_prec_t>(4 * depth + 60), c, f,
                        static_cast<mpfr_ptr>(nullptr));
            phoenixEdge(alongF, static_cast<int32_t>(v.maxIterations), c, f);
            v.centreRe = decimalOf(c, depth + 12);
            v.centreIm = decimalOf(f, depth + 12);
            mpfr_clears(c, f, static_cast<mpfr_ptr>(nullptr));
            v.width = "1e-" + std::to_string(depth);
            auto direct = DeepRender::make(s, v, kWidth, kHeight, DeepMethod::Direct);
            auto perturbed = DeepRender::make(s, v, kWidth, kHeight, DeepMethod::Perturbation);
            ASSERT_TRUE(direct && perturbed);
            std::set<int32_t> counts;
            int differing = 0;
            for (const PixelPos& p : pixels) {
                const int32_t n = direct->trace(p.x, p.y).n;
                counts.insert(n);
                if (perturbed->trace(p.x, p.y).n != n) ++differing;
            }
            EXPECT_EQ(differing, 0);
            EXPECT_GE(counts.size(), 8u);
            EXPECT_EQ(perturbed->perturbedOrbits() + perturbed->directOrbits(), pixels.size());
            if (!alongF) {
                // Where the orbits are not all chaotic, perturbation does most of the work.
                EXPECT_GT(perturbed->perturbedOrbits(), pixels.size() * 3 / 4);
            }
        }
    }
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

// Mandelbrot beside the nucleus of a period-20 island 1e-7 from i, in a window some
// times its size: the orbits of pixels by the island come back near 0 every 20 steps,
// much nearer than the reference (the window's centre), while their difference from it
// grows to the size of the points. Kept against that reference, the difference would
// carry the pixel's place (1e-14) below the rounding of its own size; restarting it
// against the orbit of 0 keeps every count and colour of the direct orbit.
TEST(DeepPath, RestartsKeepOrbitsThatComeNearerZeroThanTheReference) {
    FractalSettings s = test::typeDefaults(1);
    s.insideMethod = 2;
    s.outsideMethod = 1;
    DeepView v;
    v.centreRe = "-0.0000001384877863694041534743434541929332213645695543631";
    v.centreIm = "1.0000000133097168544117817406551765956499459064814";
    v.width = "1e-14";
    v.maxIterations = 3000;
    const std::vector<PixelPos> pixels = samples();
    const Picture direct = render(s, v, DeepMethod::Direct, pixels);
    const Picture perturbed = render(s, v, DeepMethod::Perturbation, pixels);
    EXPECT_GT(std::set<int32_t>(direct.counts.begin(), direct.counts.end()).size(), 20u);
    EXPECT_EQ(perturbed.counts, direct.counts);
    EXPECT_EQ(perturbed.colours, direct.colours);
}

// The Dragon types beside the points their step sends to 0 (C = 4 from the start 1/2
// for type 5, the start 1 for type 6): two steps on, every orbit stands within 1e-19 of
// 0 and settles there, and inside decomposition colours it by the angle of that point.
// The references are kept less 1/2, which about 0 is -1/2 in doubles: the full point
// must come from the points themselves, or it keeps only the pixel's difference from the
// centre and the angles turn.
TEST(DeepPath, DragonPointsNearZeroKeepTheirOwnDigits) {
    struct Case {
        int16_t type;
        double p1, p2;
        const char* re;
    };
    const Case cases[] = {
        {5, 0, 0, "4.0000000000000000000003"},
        {6, 2, 0.5, "1.0000000000000000000003"},
    };
    const std::vector<PixelPos> pixels = samples();
    for (const Case& c : cases) {
        FractalSettings s = test::typeDefaults(c.type);
        s.param1 = c.p1;
        s.param2 = c.p2;
        s.insideMethod = 1;
        s.outsideMethod = 1;
        DeepView v;
        v.centreRe = c.re;
        v.centreIm = "1e-21";
        v.width = "1e-20";
        v.maxIterations = 100;
        const Picture direct = render(s, v, DeepMethod::Direct, pixels);
        const Picture perturbed = render(s, v, DeepMethod::Perturbation, pixels);
        EXPECT_GT(std::set<int16_t>(direct.colours.begin(), direct.colours.end()).size(), 20u)
            << "type " << c.type;
        EXPECT_EQ(perturbed.colours, direct.colours) << "type " << c.type;
        EXPECT_EQ(perturbed.counts, direct.counts) << "type " << c.type;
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

namespace vesper {
namespace {

// The bits of every double the colourings read, and the counts.
std::vector<uint64_t> fieldsOf(const OrbitState& o) {
    std::vector<uint64_t> out;
    for (double d : {o.u, o.v, o.su, o.sv, o.ru, o.rv, o.m}) {
        uint64_t b = 0;
        std::memcpy(&b, &d, sizeof b);
        out.push_back(b);
    }
    for (int64_t n : {int64_t{o.n}, int64_t{o.nMin}, int64_t{o.steps}})
        out.push_back(static_cast<uint64_t>(n));
    return out;
}

// Mandelbrot's and Julia's common steps run in a loop of their own, and the longest run
// to skip is found from the top level down: every orbit ends as the general loop (which
// tries the levels from the bottom) ends it, bit for bit, through skipped runs,
// differences that enter and leave doubles, rebases and the reference's end.
TEST(DeepPath, PlainStepsKeepTheGeneralLoopsResults) {
    struct Case {
        int16_t type;
        double p1, p2;
        const char* re;
        const char* im;
        const char* width;
        int32_t iterations;
        int16_t insideMethod;
    };
    const Case cases[] = {
        {1, 0, 0, "3e-31", "1.0000000000000000000000000000001", "1e-30", 400, 1},
        {1, 0, 0, "3e-101", "1.0000000000000000000000000000001", "1e-100", 2000, 2},
        {1, 0, 0, "-5e-304", "1e-303", "1e-302", 3000, 1},
        // orbits through 0 every other step: rebases, differences below doubles
        {1, 0, 0, "-1.0000000000000000000000000000000000000000000000000000000000003", "1e-61",
         "1e-60", 1000, 2},
        {1, 0, 0, "-0.0000001384877863694041534743434541929332213645695543631",
         "1.0000000133097168544117817406551765956499459064814", "1e-14", 3000, 2},
        {2, 0, 1, "3e-61", "1.0000000000000000000000000000000000000000000000000000000000001",
         "1e-60", 1000, 1},
        {2, -1, 0, "-1.0000000000000000000003", "1e-21", "1e-20", 1000, 1},
        {2, -1, 0, "-1.3000000000000000000003", "1e-21", "1e-20", 1000, 2},
        // long orbits beside the reference: runs skipped from steps of every alignment
        {1, 0, 0, "-0.743643887037151", "0.131825904205330", "1e-20", 3000, 1},
    };
    for (const Case& c : cases) {
        FractalSettings s = test::typeDefaults(c.type);
        s.param1 = c.p1;
        s.param2 = c.p2;
        s.insideMethod = c.insideMethod;
        DeepView v;
        v.centreRe = c.re;
        v.centreIm = c.im;
        v.width = c.width;
        v.maxIterations = c.iterations;
        const auto plain = DeepRender::make(s, v, kWidth, kHeight, DeepMethod::Perturbation);
        const auto general = DeepRender::make(s, v, kWidth, kHeight, DeepMethod::Perturbation);
        ASSERT_TRUE(plain && general);
        general->setPlainSteps(false);
        for (int y = 0; y <= kHeight; y += 24)
            for (int x = 0; x <= kWidth; x += 32)
                ASSERT_EQ(fieldsOf(plain->trace(x, y)), fieldsOf(general->trace(x, y)))
                    << c.re << " " << c.width << " pixel " << x << "," << y;
    }
}

}  // namespace
}  // namespace vesper
