// Deep windows: edges computed exactly from long decimal texts, exact expansions of doubles,
// hostile texts refused, and zooms that keep the centre exact to the precision used.
#include "engine/deepwindow.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/engine.h"

using namespace vesper;

namespace {

double dec(const char* text) { return std::strtod(text, nullptr); }  // correctly rounded

TEST(DeepWindow, EdgesAreTheExactValuesRoundedOnce) {
    struct Case {
        const char *re, *im, *width;
        int32_t sw, sh;
        const char *left, *right, *top, *bottom;  // the exact values, as decimals
    };
    const Case cases[] = {
        // In doubles, 0.3 - 0.1 is 0.19999999999999998, one place below 0.2.
        {"0.3", "0.5", "0.2", 640, 480, "0.2", "0.4", "0.425", "0.575"},
        // Hh = W * sh / sw with sh / sw = 1/3: top = IM - W/6.
        {"-0.75", "0.1", "0.6", 3, 1, "-1.05", "-0.45", "0", "0.2"},
        // An exponent-form width at depth: edges one width apart collapse to the centre's double.
        {"-0.743643887037158704752191506114774", "0.131825904205311970493132056385139", "1e-300",
         1919, 1079, "-0.743643887037158704752191506114774", "-0.743643887037158704752191506114774",
         "0.131825904205311970493132056385139", "0.131825904205311970493132056385139"},
    };
    for (const Case& c : cases) {
        DeepView v;
        v.centreRe = c.re;
        v.centreIm = c.im;
        v.width = c.width;
        ASSERT_FALSE(checkDeepView(v)) << c.re;
        const PlaneEdges e = nearestEdges(v, c.sw, c.sh);
        EXPECT_EQ(e.left, dec(c.left)) << c.re;
        EXPECT_EQ(e.right, dec(c.right)) << c.re;
        EXPECT_EQ(e.top, dec(c.top)) << c.re;
        EXPECT_EQ(e.bottom, dec(c.bottom)) << c.re;
    }
    // A centre halfway between 1 and the next double: a double centre would round it to
    // even and both edges to 1; exactly, the left edge lies below the halfway point and the
    // right above it.
    DeepView v{"1.00000000000000011102230246251565404236316680908203125", "0", "2e-80", 0};
    const PlaneEdges e = nearestEdges(v, 2, 1);
    EXPECT_EQ(e.left, 1.0);
    EXPECT_EQ(e.right, 1.0000000000000002);
}

TEST(DeepWindow, DoublesBecomeTheirExactDecimals) {
    EXPECT_EQ(exactDecimal(0.1), "0.1000000000000000055511151231257827021181583404541015625");
    EXPECT_EQ(exactDecimal(-2), "-2");
    EXPECT_EQ(exactDecimal(0), "0");
    for (double x : {0.1, -0.743643887037151, 1e-300, 4.9e-324, 1.7976931348623157e308, 3.0e-9})
        EXPECT_EQ(nearestDouble(exactDecimal(x)), x) << x;
    const DeepView v = deepViewOfWindow(-2, 2, -1.5, 1.5, 7);
    EXPECT_EQ(v.centreRe, "0");
    EXPECT_EQ(v.centreIm, "0");
    EXPECT_EQ(v.width, "4");
    EXPECT_EQ(v.maxIterations, 7);
    // The centre of two neighbouring doubles lies between them, exactly.
    const DeepView n = deepViewOfWindow(1.0, 1.0000000000000002, 0, 0);
    EXPECT_EQ(n.centreRe, "1.00000000000000011102230246251565404236316680908203125");
    EXPECT_EQ(n.width, "2.220446049250313080847263336181640625e-16");
}

TEST(DeepWindow, HostileTextsAreRefused) {
    const std::string million(1000000, '7');
    struct Case {
        std::string re, im, width;
        bool ok;
    };
    const Case cases[] = {
        {"0", "0", "4", true},
        {"-1.5e-3", "+.5", "1E-99999", true},
        {"0", "0", "0", false},
        {"0", "0", "-1e-10", false},
        {"0", "0", "0.000", false},
        {"abc", "0", "1", false},
        {"1", "0x10", "1", false},
        {"1", "0", "inf", false},
        {"nan", "0", "1", false},
        {"1", "0", "1e", false},
        {"1.", "0", "1e-100001", false},
        {"1", "0", "1e400", false},
        {"1e300", "0", "1", false},
        {"1e-99999999", "0", "1", false},
        {"1", "0", "1e-9999999999", false},
        {million, "0", "1", false},
        {"1 ", "0", "1", false},
        {"", "0", "1", false},
    };
    for (const Case& c : cases) {
        const DeepView v{c.re, c.im, c.width, 0};
        EXPECT_EQ(!checkDeepView(v), c.ok) << c.re.substr(0, 20) << " " << c.im << " " << c.width;
    }
    EXPECT_TRUE(checkDeepView(DeepView{"0", "0", "1", -1}));
    EXPECT_TRUE(checkDeepView(DeepView{"0", "0", "1", int64_t{1} << 31}));
    EXPECT_FALSE(checkDeepView(DeepView{"0", "0", "1", (int64_t{1} << 31) - 1}));
}

TEST(DeepWindow, DoublesResolveShallowWindowsOnly) {
    struct Case {
        const char *re, *width;
        bool deep;
    };
    const Case cases[] = {
        {"-0.74", "4", false},     {"-0.74", "1e-8", false}, {"-0.74", "1e-12", true},
        {"-0.74", "1e-300", true}, {"0", "1e-250", false},   {"0", "1e-300", true},
        {"1e10", "1e2", false},    {"1e10", "1e-2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Engine::needsDeep(DeepView{c.re, "0", c.width, 0}, 639, 479), c.deep)
            << c.re << " " << c.width;
}

// The exact plane point of a decimal text, for the comparison below.
void exactValue(mpq_t q, const std::string& text) {
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    long exponent = e == std::string::npos ? 0 : std::atol(text.c_str() + e + 1);
    const auto point = mantissa.find('.');
    if (point != std::string::npos) {
        exponent -= static_cast<long>(mantissa.size() - point - 1);
        mantissa.erase(point, 1);
    }
    mpq_set_str(q, mantissa.c_str(), 10);
    mpq_t p;
    mpq_init(p);
    mpz_ui_pow_ui(mpq_numref(p), 10, static_cast<unsigned long>(std::labs(exponent)));
    if (exponent < 0) mpq_inv(p, p);
    mpq_mul(q, q, p);
    mpq_clear(p);
}

TEST(DeepWindow, TenZoomsKeepTheCentreExactAndShrinkTheWidthByTheBox) {
    // Boxes of the smallest zoom-box size, off the centre, on a 640x480 screen.
    const int32_t sw = 639, sh = 479;
    const int boxes[][4] = {{300, 200, 306, 204}, {101, 333, 107, 337}, {500, 17, 506, 21},
                            {0, 0, 6, 4},         {633, 475, 639, 479}, {317, 238, 323, 242},
                            {222, 111, 228, 115}, {411, 400, 417, 404}, {1, 470, 7, 474},
                            {320, 240, 326, 244}};
    DeepView v = deepViewOfWindow(-2, 2, -1.5, 1.5);
    // Each zoom against the same zoom in exact rationals from the window as it was shown
    // (its texts): centre (re, im), width w.
    mpq_t re, im, w, step, t, got, bound;
    for (mpq_ptr q : {re, im, w, step, t, got, bound}) mpq_init(q);
    double expectedWidth = 4;
    for (const auto& b : boxes) {
        exactValue(re, v.centreRe);
        exactValue(im, v.centreIm);
        exactValue(w, v.width);
        v = deepZoomToRectangle(v, sw, sh, b[0], b[1], b[2], b[3]);
        mpq_set_si(t, 1, sw);
        mpq_mul(step, w, t);
        // re += ((x1 + x2) / 2 - sw / 2) * step, the same for im, w = (x2 - x1) * step.
        mpq_set_si(t, b[0] + b[2] - sw, 2);
        mpq_canonicalize(t);
        mpq_mul(t, t, step);
        mpq_add(re, re, t);
        mpq_set_si(t, b[1] + b[3] - sh, 2);
        mpq_canonicalize(t);
        mpq_mul(t, t, step);
        mpq_add(im, im, t);
        mpq_set_si(t, b[2] - b[0], 1);
        mpq_mul(w, step, t);
        expectedWidth *= static_cast<double>(b[2] - b[0]) / sw;
        // Centre errors below 2^-100 of the new width: far beyond what doubles could hold.
        mpq_set_ui(bound, 1, 1);
        mpq_div_2exp(bound, bound, 100);
        mpq_mul(bound, bound, w);
        for (auto [text, exact] : {std::pair{v.centreRe, re}, std::pair{v.centreIm, im}}) {
            exactValue(got, text);
            mpq_sub(got, got, exact);
            mpq_abs(got, got);
            EXPECT_LT(mpq_cmp(got, bound), 0) << text;
        }
        // The width to 25 digits.
        exactValue(got, v.width);
        mpq_sub(got, got, w);
        mpq_div(got, got, w);
        mpq_abs(got, got);
        exactValue(bound, "1e-25");
        EXPECT_LT(mpq_cmp(got, bound), 0) << v.width;
    }
    EXPECT_LT(expectedWidth, 1e-15);
    EXPECT_NEAR(nearestDouble(v.width) / expectedWidth, 1, 1e-12);
    EXPECT_TRUE(Engine::needsDeep(v, sw, sh));
    for (mpq_ptr q : {re, im, w, step, t, got, bound}) mpq_clear(q);
}

TEST(DeepWindow, ZoomAboutKeepsThePointUnderThePixel) {
    const int32_t sw = 639, sh = 479;
    DeepView v{"-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
               "1e-40", 0};
    // In and out again about the same pixel: back where it started.
    const DeepView in = deepZoomAbout(v, sw, sh, 100, 400, 1024, false);
    const DeepView out = deepZoomAbout(in, sw, sh, 100, 400, 1.0 / 1024, false);
    EXPECT_NEAR(nearestDouble(in.width), 1e-43 / 1.024, 1e-57);
    mpq_t a, b;
    mpq_init(a);
    mpq_init(b);
    exactValue(a, out.centreRe);
    exactValue(b, v.centreRe);
    mpq_sub(a, a, b);
    EXPECT_LT(std::abs(mpq_get_d(a)), 1e-40 * 1e-30);
    // Centred: the point under the pixel is the new centre.
    const DeepView centred = deepZoomAbout(v, sw, sh, 639, 479, 2, true);
    exactValue(a, centred.centreIm);
    exactValue(b, v.centreIm);
    mpq_sub(a, a, b);  // 479 - 479/2 steps of 1e-40 / 639 below the old centre
    EXPECT_NEAR(mpq_get_d(a) / (239.5 * 1e-40 / 639), 1, 1e-15);
    mpq_clear(a);
    mpq_clear(b);
}

}  // namespace
