// A zoom movie's windows: the keyframes at the ends, the same zoom factor from frame to
// frame, the fixed point of the zoom staying where it is on the screen (checked in high
// precision, at a depth doubles cannot hold), a pan moving evenly, and the iteration
// limit moving with time.
#include "cli/moviepath.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vesper;

namespace {

DeepView key(const char* re, const char* im, const char* width, int64_t iterations = 100) {
    DeepView v;
    v.centreRe = re;
    v.centreIm = im;
    v.width = width;
    v.maxIterations = iterations;
    return v;
}

// A decimal text in MPFR, at a precision far past any depth used here.
class Big {
public:
    explicit Big(const std::string& text) {
        mpfr_init2(x_, 1024);
        EXPECT_EQ(mpfr_set_str(x_, text.c_str(), 10, MPFR_RNDN), 0) << text;
    }
    Big() { mpfr_init2(x_, 1024); }
    ~Big() { mpfr_clear(x_); }
    Big(const Big&) = delete;
    mpfr_ptr get() { return x_; }
    double toDouble() { return mpfr_get_d(x_, MPFR_RNDN); }

private:
    mpfr_t x_;
};

// (c - a) / (b - a) for one coordinate: how far along the way a frame's centre is.
double shareAlong(const std::string& a, const std::string& b, const std::string& c) {
    Big x(a), y(b), z(c);
    mpfr_sub(y.get(), y.get(), x.get(), MPFR_RNDN);
    mpfr_sub(z.get(), z.get(), x.get(), MPFR_RNDN);
    mpfr_div(z.get(), z.get(), y.get(), MPFR_RNDN);
    return z.toDouble();
}

// (wa - w) / (wa - wb): how far along the way a frame's width is, linearly.
double widthShare(const std::string& wa, const std::string& wb, const std::string& w) {
    return shareAlong(wa, wb, w);
}

TEST(MoviePath, EndsAtTheKeyframesAndZoomsByOneFactorAFrame) {
    struct Case {
        const char* name;
        DeepView a, b;
        long perSegment;
    };
    const Case cases[] = {
        {"zoom in 1000x", key("-0.4", "0", "3.2"), key("-0.743643887", "0.131825904", "0.0032"),
         30},
        {"zoom out", key("-0.75", "0.1", "1e-6"), key("-0.5", "0", "3"), 17},
        {"deep", key("-0.4", "0", "3.2"),
         key("-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
             "1e-60"),
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MoviePath path({c.a, c.b}, c.perSegment);
        ASSERT_EQ(path.frameCount(), c.perSegment);
        const MovieWindow first = path.frame(0), last = path.frame(path.frameCount() - 1);
        EXPECT_EQ(first.centreRe, c.a.centreRe);
        EXPECT_EQ(first.width, c.a.width);
        EXPECT_EQ(last.centreRe, c.b.centreRe);
        EXPECT_EQ(last.centreIm, c.b.centreIm);
        EXPECT_EQ(last.width, c.b.width);
        // Every frame's width is the one before times the same factor.
        const double factor = std::pow(
            std::strtod(c.b.width.c_str(), nullptr) / std::strtod(c.a.width.c_str(), nullptr),
            1.0 / static_cast<double>(c.perSegment - 1));
        for (long i = 1; i < path.frameCount(); ++i) {
            const double ratio = std::strtod(path.frame(i).width.c_str(), nullptr) /
                                 std::strtod(path.frame(i - 1).width.c_str(), nullptr);
            EXPECT_NEAR(ratio / factor, 1.0, 1e-12) << "frame " << i;
        }
    }
}

// The centre goes the share (wa - w) / (wa - wb) of the way, in both coordinates, which
// keeps the zoom's fixed point still on the screen. At a width of 1e-60 around a centre
// near 0.74 the centres differ from each other far below a double's last digit, so this
// holds only when they are computed at the depth's precision.
TEST(MoviePath, TheZoomsFixedPointStaysStillEvenAtDepth) {
    const DeepView a =
        key("-0.743643887037158704752191506114774", "0.131825904205311970493132056385139", "1e-40");
    const DeepView b = key("-0.743643887037158704752191506114774000000000000000033",
                           "0.131825904205311970493132056385139000000000000000021", "1e-50");
    const MoviePath path({a, b}, 25);
    for (long i = 1; i + 1 < path.frameCount(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const MovieWindow w = path.frame(i);
        const double share = widthShare(a.width, b.width, w.width);
        EXPECT_GT(share, 0);
        EXPECT_LT(share, 1);
        EXPECT_NEAR(shareAlong(a.centreRe, b.centreRe, w.centreRe), share, 1e-9);
        EXPECT_NEAR(shareAlong(a.centreIm, b.centreIm, w.centreIm), share, 1e-9);
    }
}

TEST(MoviePath, APanMovesEvenlyAndTheLimitMovesWithTime) {
    const MoviePath path({key("0", "0", "2", 100), key("1", "-0.5", "2", 400)}, 5);
    const char* expectedRe[] = {"0", "0.25", "0.5", "0.75", "1"};
    const char* expectedIm[] = {"0", "-0.125", "-0.25", "-0.375", "-0.5"};
    const int64_t expectedLimit[] = {100, 175, 250, 325, 400};
    for (long i = 0; i < 5; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const MovieWindow w = path.frame(i);
        EXPECT_EQ(w.centreRe, expectedRe[i]);
        EXPECT_EQ(w.centreIm, expectedIm[i]);
        EXPECT_DOUBLE_EQ(std::strtod(w.width.c_str(), nullptr), 2.0);
        EXPECT_EQ(w.iterations, expectedLimit[i]);
    }
}

// Three keyframes: evenly spaced in time overall, every frame of the first half between
// the first two keyframes and every one of the second between the last two.
TEST(MoviePath, ThroughSeveralKeyframesInTurn) {
    const std::vector<DeepView> keys = {key("-0.5", "0", "1"), key("-0.75", "0.1", "1e-3"),
                                        key("-0.7501", "0.1001", "1e-6")};
    const MoviePath path(keys, 10);
    ASSERT_EQ(path.frameCount(), 20);
    double previous = 2;
    for (long i = 0; i < 20; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const MovieWindow frame = path.frame(i);
        const double w = std::strtod(frame.width.c_str(), nullptr);
        EXPECT_LT(w, previous);
        previous = w;
        if (i < 10) {
            EXPECT_GE(w, 1e-3);
        } else {
            EXPECT_LE(w, 1e-3);
        }
        // On the way between the keyframes of its segment, zooming about their fixed point.
        const DeepView& a = keys[i < 10 ? 0 : 1];
        const DeepView& b = keys[i < 10 ? 1 : 2];
        EXPECT_NEAR(shareAlong(a.centreRe, b.centreRe, frame.centreRe),
                    widthShare(a.width, b.width, frame.width), 1e-9);
    }
    // One zoom speed within each segment: the 3 decades of each take equal time.
    const double perFrame = std::log10(std::strtod(path.frame(1).width.c_str(), nullptr) / 1);
    const double later = std::log10(std::strtod(path.frame(19).width.c_str(), nullptr) /
                                    std::strtod(path.frame(18).width.c_str(), nullptr));
    EXPECT_NEAR(perFrame, later, 1e-9);
}

}  // namespace
