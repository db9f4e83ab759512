// The deep path (deep.h): parsing the window, the direct orbit in MPFR, the reference
// orbits and the perturbed orbit of a pixel.
#include "engine/deep.h"

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/formulas.h"

namespace vesper {

namespace {

constexpr mpfr_rnd_t kRound = MPFR_RNDN;

// A high-precision real for the direct path: every operation rounds to the larger of
// its operands' precisions, so the formulas of formulas.h run on it unchanged, constants
// entering at the 53 bits of the doubles they are.
class Big {
public:
    explicit Big(mpfr_prec_t precision = 53) {
        mpfr_init2(x_, precision);
        mpfr_set_zero(x_, 1);
    }
    Big(const Big& o) {
        mpfr_init2(x_, mpfr_get_prec(o.x_));
        mpfr_set(x_, o.x_, kRound);
    }
    Big(Big&& o) noexcept {
        mpfr_init2(x_, 2);
        mpfr_swap(x_, o.x_);
    }
    Big& operator=(const Big& o) {
        if (this != &o) {
            mpfr_set_prec(x_, mpfr_get_prec(o.x_));
            mpfr_set(x_, o.x_, kRound);
        }
        return *this;
    }
    Big& operator=(Big&& o) noexcept {
        mpfr_swap(x_, o.x_);
        return *this;
    }
    ~Big() { mpfr_clear(x_); }

    static Big splat(double d) {
        Big r(53);
        mpfr_set_d(r.x_, d, kRound);
        return r;
    }
    mpfr_ptr get() { return x_; }
    mpfr_srcptr get() const { return x_; }
    double toDouble() const { return mpfr_get_d(x_, kRound); }

    friend Big operator+(const Big& a, const Big& b) { return op(mpfr_add, a, b); }
    friend Big operator-(const Big& a, const Big& b) { return op(mpfr_sub, a, b); }
    friend Big operator*(const Big& a, const Big& b) { return op(mpfr_mul, a, b); }
    friend Big operator/(const Big& a, const Big& b) { return op(mpfr_div, a, b); }
    friend Big blend(const Big& a, const Big& b, bool mask) { return mask ? b : a; }
    friend Big absolute(const Big& a) {
        Big r(mpfr_get_prec(a.x_));
        mpfr_abs(r.x_, a.x_, kRound);
        return r;
    }
    // Ordered comparisons: false when either side is NaN.
    friend bool cmpEq(const Big& a, const Big& b) { return mpfr_equal_p(a.x_, b.x_) != 0; }
    friend bool cmpLt(const Big& a, const Big& b) { return mpfr_less_p(a.x_, b.x_) != 0; }
    friend bool cmpGe(const Big& a, const Big& b) { return mpfr_greaterequal_p(a.x_, b.x_) != 0; }
    friend bool cmpGt(const Big& a, const Big& b) { return mpfr_greater_p(a.x_, b.x_) != 0; }

private:
    template <class F>
    static Big op(F f, const Big& a, const Big& b) {
        Big r(std::max(mpfr_get_prec(a.x_), mpfr_get_prec(b.x_)));
        f(r.x_, a.x_, b.x_, kRound);
        return r;
    }
    mpfr_t x_;
};

// Parses a whole decimal string (exponent form allowed) at the precision of `x`.
bool parseReal(Big& x, const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    mpfr_strtofr(x.get(), text.c_str(), &end, 10, kRound);
    return end == text.c_str() + text.size() && mpfr_number_p(x.get());
}

// The high-precision window: centre, width, left and top edges and the pixel step
// (the same across and down: the height is width * sh / sw).
struct Window {
    explicit Window(mpfr_prec_t p) : re(p), im(p), width(p), left(p), top(p), step(p) {}
    Big re, im, width, left, top, step;
};

bool parseWindow(Window& w, const DeepView& view, int32_t sw, int32_t sh) {
    if (sw < 1 || sh < 1) return false;
    if (!parseReal(w.re, view.centreRe) || !parseReal(w.im, view.centreIm) ||
        !parseReal(w.width, view.width) || mpfr_sgn(w.width.get()) <= 0)
        return false;
    const mpfr_prec_t p = mpfr_get_prec(w.re.get());
    Big half(p);
    mpfr_div_ui(w.step.get(), w.width.get(), static_cast<unsigned long>(sw), kRound);
    mpfr_div_ui(half.get(), w.width.get(), 2, kRound);
    mpfr_sub(w.left.get(), w.re.get(), half.get(), kRound);
    // top = IM - Hh / 2 with Hh = step * sh
    mpfr_mul_ui(half.get(), w.step.get(), static_cast<unsigned long>(sh), kRound);
    mpfr_div_ui(half.get(), half.get(), 2, kRound);
    mpfr_sub(w.top.get(), w.im.get(), half.get(), kRound);
    return mpfr_number_p(w.step.get()) && mpfr_sgn(w.step.get()) > 0;
}

long exponentOf(const Big& x) {
    return mpfr_zero_p(x.get()) ? LONG_MIN / 4 : mpfr_get_exp(x.get());
}

// Bits the direct path carries beyond the pixel step, and the reference orbit beyond
// those: enough that rounding stays far below a pixel through long orbits.
constexpr long kGuardBits = 96;
constexpr long kReferenceGuardBits = 64;
constexpr long kMaxPrecision = 1L << 24;

// The extended-range arithmetic and the steps of a pixel's loop (written as lambdas)
// are inlined into it: as calls they cost more than the arithmetic they do.
#define DEEP_INLINE __attribute__((always_inline))

// ---- The extended-range number: m * 2^e with |m| in [0.5, 1), or m = 0 -------------

struct Fx {
    double m = 0;
    int64_t e = 0;
};

// frexp and ldexp, by the bits of a double where it is normal: the library calls cost
// more than the arithmetic around them. The results are the library's bit for bit (a
// multiplication by an exact power of two rounds once, as ldexp does).
DEEP_INLINE inline double splitExponent(double m, int* k) {
    uint64_t b = 0;
    std::memcpy(&b, &m, sizeof b);
    const int biased = static_cast<int>((b >> 52) & 0x7ff);
    if (biased == 0 && (b << 1) == 0) {  // a zero of either sign, as frexp gives it
        *k = 0;
        return m;
    }
    if (biased == 0 || biased == 0x7ff) return std::frexp(m, k);
    *k = biased - 1022;
    b = (b & ~(uint64_t{0x7ff} << 52)) | (uint64_t{1022} << 52);
    std::memcpy(&m, &b, sizeof b);
    return m;
}
DEEP_INLINE inline double scaleBy(double m, int k) {
    if (k < -1022 || k > 1023) return std::ldexp(m, k);
    const uint64_t b = static_cast<uint64_t>(k + 1023) << 52;
    double p = 0;
    std::memcpy(&p, &b, sizeof p);
    return m * p;
}

// Exponents are kept within +-2^32: far past any window's precision, and an orbit that
// squares its way to 0 (or infinity) would otherwise run them out of 64 bits.
constexpr int64_t kFxRange = int64_t{1} << 32;

DEEP_INLINE inline Fx fx(double m, int64_t e = 0) {
    int k = 0;
    const double n = splitExponent(m, &k);
    if (n == 0 || !std::isfinite(n)) return Fx{n, 0};
    const int64_t x = e + k;
    if (x < -kFxRange) return Fx{n * 0.0, 0};
    if (x > kFxRange) return Fx{n * HUGE_VAL, 0};
    return Fx{n, x};
}
DEEP_INLINE inline Fx operator*(Fx a, Fx b) { return fx(a.m * b.m, a.e + b.e); }
DEEP_INLINE inline Fx operator+(Fx a, Fx b) {
    if (a.m == 0) return b;
    if (b.m == 0) return a;
    if (a.e < b.e) std::swap(a, b);
    const int64_t d = a.e - b.e;
    if (d > 110) return a;
    return fx(a.m + scaleBy(b.m, static_cast<int>(-d)), a.e);
}
DEEP_INLINE inline Fx operator-(Fx a) { return Fx{-a.m, a.e}; }
DEEP_INLINE inline Fx operator-(Fx a, Fx b) { return a + -b; }
DEEP_INLINE inline Fx twice(Fx a) { return a.m == 0 ? a : Fx{a.m, a.e + 1}; }
DEEP_INLINE inline double toDouble(Fx a) {
    if (a.e > 1100) return a.m * HUGE_VAL;
    if (a.e < -1100) return a.m * 0.0;
    return scaleBy(a.m, static_cast<int>(a.e));
}
// The mantissa of `a` at exponent e >= its own: a = shifted * 2^e.
DEEP_INLINE inline double shiftedMantissa(Fx a, int64_t e) {
    if (a.m == 0) return 0;
    return scaleBy(a.m, static_cast<int>(std::max<int64_t>(a.e - e, -2000)));
}
// Exponent of the larger part: |x| < 2^magnitude.
DEEP_INLINE inline int64_t magnitude(Fx a, Fx b) {
    if (a.m == 0) return b.m == 0 ? INT64_MIN / 4 : b.e;
    if (b.m == 0) return a.e;
    return std::max(a.e, b.e);
}
// |a|^2 < |b|^2 as the sums of squares below give it. With `quick`, a whose larger part
// lies three or more binades above b's is answered from the exponents: its square is
// then at least 2^4 times b's, and those sums could not come out the other way.
DEEP_INLINE inline bool normLess(Fx ar, Fx ai, Fx br, Fx bi, bool quick) {
    if (quick) {
        constexpr int64_t kSafe = int64_t{1} << 20;  // squares far inside the exponent range
        const int64_t ea = magnitude(ar, ai), eb = magnitude(br, bi);
        if (std::abs(ea) < kSafe && std::abs(eb) < kSafe && ea >= eb + 3) return false;
    }
    const Fx a = ar * ar + ai * ai;
    const Fx b = br * br + bi * bi;
    if (b.m == 0) return false;
    if (a.m == 0) return true;
    if (a.e != b.e) return a.e < b.e;
    return a.m < b.m;
}

// A reference point: (re, im) * 2^exp; exp is 0 unless both parts are too small for
// plain doubles to carry the differences against them.
struct RefPoint {
    double re, im;
    int32_t exp;
};
constexpr int kPlainFloor = -400;          // below 2^-400 a point is kept scaled
constexpr int kDoubleEnter = -400;         // a difference this large is iterated in doubles
constexpr double kDoubleLeave = 0x1p-450;  // and this small, with the spare exponent again

RefPoint refPoint(const Big& re, const Big& im) {
    long er = 0, ei = 0;
    const double mr = mpfr_get_d_2exp(&er, re.get(), kRound);
    const double mi = mpfr_get_d_2exp(&ei, im.get(), kRound);
    long e = std::max(mr == 0 ? LONG_MIN / 4 : er, mi == 0 ? LONG_MIN / 4 : ei);
    if (mr == 0 && mi == 0) return RefPoint{0, 0, 0};
    if (e >= kPlainFloor) return RefPoint{re.toDouble(), im.toDouble(), 0};
    return RefPoint{std::ldexp(mr, static_cast<int>(er - e)),
                    std::ldexp(mi, static_cast<int>(ei - e)), static_cast<int32_t>(e)};
}
DEEP_INLINE inline Fx refRe(const RefPoint& z) { return fx(z.re, z.exp); }
DEEP_INLINE inline Fx refIm(const RefPoint& z) { return fx(z.im, z.exp); }

Fx fxOf(const Big& x) {
    if (mpfr_zero_p(x.get())) return Fx{};
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, x.get(), kRound);
    return Fx{m, e};
}

// The orbit z -> z^2 + c of `start` until it leaves far beyond any bail-out or makes
// `steps` steps (at least one).
std::vector<RefPoint> referenceOrbit(Big zr, Big zi, const Big& cr, const Big& ci, int64_t steps) {
    std::vector<RefPoint> out;
    out.reserve(static_cast<std::size_t>(std::min<int64_t>(steps + 1, 1 << 20)));
    out.push_back(refPoint(zr, zi));
    const mpfr_prec_t p = mpfr_get_prec(zr.get());
    Big sr(p), si(p), t(p);
    for (int64_t i = 0; i < steps; ++i) {
        mpfr_sqr(sr.get(), zr.get(), kRound);
        mpfr_sqr(si.get(), zi.get(), kRound);
        mpfr_mul(t.get(), zr.get(), zi.get(), kRound);
        mpfr_mul_2ui(t.get(), t.get(), 1, kRound);
        mpfr_add(zi.get(), t.get(), ci.get(), kRound);
        mpfr_sub(zr.get(), sr.get(), si.get(), kRound);
        mpfr_add(zr.get(), zr.get(), cr.get(), kRound);
        out.push_back(refPoint(zr, zi));
        const double r = zr.toDouble(), m = zi.toDouble();
        if (!(r * r + m * m < 1e6)) break;
    }
    return out;
}

// ---- Bilinear approximation: many steps of the difference as one linear map ---------
//
// While the difference dz is small beside the reference point Z, the step
// dz -> 2 Z dz + dz^2 + dc is linear to within the rounding of doubles: dz^2 is below
// kBlaEpsilon of 2 Z dz when |dz| < kBlaEpsilon * |2 Z|. A run of l steps from entry m
// is then dz -> A dz + B dc, and runs merge in pairs into a table of levels (level k:
// runs of 2^k steps), each with the radius below which its input keeps every step of
// the run inside its own radius.
//
// Why a skipped run ends no orbit and rebases nothing (the tests of the step-by-step
// loop, which read the full point z = Z + dz, in doubles):
// - Inside a run every difference entering a step has |dz_j| < kBlaEpsilon * 2|Z_j|,
//   and |Z_j| < 10 (below the largest bail-out), so |dz_j| < 20 kBlaEpsilon; the point
//   the run leaves with is one step further, |dz| < 2 * 10 * 20 kBlaEpsilon +
//   (20 kBlaEpsilon)^2 + |dc|. With kBlaEpsilon = 2^-53 and |dc| < 2^-40 (the table is
//   only built for windows that small) every tested full point, rounded to doubles,
//   lies within 1e-11 of its reference point in each part.
// - A step enters the table only when its tests fail on its reference points by more
//   than kBlaMargin (1e-9) with room to spare for that: the escape test's value
//   (|Z_m|^2 for Mandelbrot, which tests the point before the step, |Z_{m+1}|^2 for
//   Julia, which tests the point after it) is below the bail-out less the margin, and
//   Z_{m+1} - Z_m is at least the settled-point tolerance plus the margin in one part.
//   Without inside methods 3, 4 and 7 the settled-point test compares each point with
//   the one before (the save interval never grows), so no step of the run can end the
//   orbit, and |z| > |dz| throughout, so none rebases.
// - The iteration limit is kept by taking a run only while the count stays below it,
//   and the reference's end by the table holding only steps within it. After the run
//   the loop tests for rebasing as after any step; the next step tests as ever.
constexpr double kBlaEpsilon = 0x1p-53;
constexpr double kBlaMargin = 1e-9;
constexpr double kBlaLargestDc = 0x1p-40;
constexpr double kBlaLargestCoefficient = 0x1p900;

DEEP_INLINE inline bool fxLess(Fx a, Fx b) {  // both >= 0
    if (b.m == 0) return false;
    if (a.m == 0) return true;
    return a.e != b.e ? a.e < b.e : a.m < b.m;
}

struct BlaRun {
    double ar = 0, ai = 0;  // dz -> A dz + B dc
    double br = 0, bi = 0;
    Fx radius;        // 0: never taken
    double near = 0;  // the radius in doubles, for differences held in doubles
};

struct BlaTable {
    // The first step a run may start at (1 where the reference starts at 0, whose
    // step no linear map stands for) and the levels one after the other, with where
    // each starts and its length.
    std::size_t first = 0;
    std::vector<BlaRun> runs;
    std::vector<std::size_t> start, count;
    bool empty() const { return count.empty(); }
};

// The longest run of `t` from step j (counted from t.first) that `fits` (a test of the
// run's radius) allows and the limit leaves room for, `count` steps made so far; null
// when there is none, else its length in *length. Level by level from the shortest,
// as the first that fails ends the search; or, with `jump`, down from the longest the
// table and the limit allow: a run's radius is at most that of the first half it is
// made of, so the radii never grow along the levels and the same run is found.
template <class Fits>
DEEP_INLINE inline const BlaRun* longestRun(const BlaTable& t, std::size_t j, int32_t count,
                                            int32_t limit, bool jump, Fits fits,
                                            std::size_t* length) {
    const BlaRun* const runs = t.runs.data();
    const std::size_t* const start = t.start.data();
    const std::size_t* const sizes = t.count.data();
    const std::size_t levels = t.count.size();
    const BlaRun* best = nullptr;
    if (!jump) {
        for (std::size_t k = 0, len = 1; k < levels; ++k, len *= 2) {
            if ((j & (len - 1)) != 0 || (j >> k) >= sizes[k]) break;
            const BlaRun& run = runs[start[k] + (j >> k)];
            if (!fits(run) || static_cast<int64_t>(count) + static_cast<int64_t>(len) > limit)
                break;
            best = &run;
            *length = len;
        }
        return best;
    }
    // Each level halves the one below, so a run of 2^k steps from a multiple j of 2^k
    // lies within the table where j + 2^k is at most the first level's length.
    const int64_t room = std::min(static_cast<int64_t>(limit) - count,
                                  static_cast<int64_t>(sizes[0]) - static_cast<int64_t>(j));
    if (room < 1) return nullptr;
    int top = 63 - __builtin_clzll(static_cast<unsigned long long>(room));
    if (j != 0) top = std::min(top, __builtin_ctzll(static_cast<unsigned long long>(j)));
    top = std::min(top, static_cast<int>(levels) - 1);
    for (int k = top; k >= 0; --k) {
        const BlaRun& run = runs[start[k] + (j >> k)];
        if (fits(run)) {
            *length = std::size_t{1} << k;
            return &run;
        }
    }
    return nullptr;
}

// The table over `ref` for type 1 (Mandelbrot, which adds dc) or 2 (Julia, which does
// not), for bail-out `bail` and a largest |dc| of `dcMax`.
BlaTable buildBla(const std::vector<RefPoint>& ref, int type, double bail, Fx dcMax) {
    BlaTable t;
    if (ref.size() < 3) return t;
    const bool zeroStart = ref[0].re == 0 && ref[0].im == 0;
    t.first = zeroStart ? 1 : 0;
    const std::size_t steps = ref.size() - 1 - t.first;
    std::vector<BlaRun> base(steps);
    for (std::size_t j = 0; j < steps; ++j) {
        const RefPoint& z = ref[t.first + j];
        const RefPoint& next = ref[t.first + j + 1];
        BlaRun& run = base[j];
        run.ar = 2 * z.re;
        run.ai = 2 * z.im;
        run.br = type == 1 ? 1 : 0;
        if (z.exp != 0 || next.exp != 0) continue;
        const RefPoint& tested = type == 1 ? z : next;
        const bool stays = tested.re * tested.re + tested.im * tested.im < bail - kBlaMargin;
        const bool moves = std::fabs(next.re - z.re) >= kSettledTolerance + kBlaMargin ||
                           std::fabs(next.im - z.im) >= kSettledTolerance + kBlaMargin;
        const double size = std::hypot(z.re, z.im);
        if (stays && moves && size > 0) run.radius = fx(kBlaEpsilon * 2 * size);
    }
    for (BlaRun& run : base) run.near = toDouble(run.radius);
    std::vector<std::vector<BlaRun>> levels;
    levels.push_back(std::move(base));
    while (levels.back().size() >= 2) {
        const std::vector<BlaRun>& below = levels.back();
        std::vector<BlaRun> up(below.size() / 2);
        for (std::size_t j = 0; j < up.size(); ++j) {
            const BlaRun& x = below[2 * j];
            const BlaRun& y = below[2 * j + 1];
            BlaRun& r = up[j];
            r.ar = y.ar * x.ar - y.ai * x.ai;
            r.ai = y.ar * x.ai + y.ai * x.ar;
            r.br = (y.ar * x.br - y.ai * x.bi) + y.br;
            r.bi = (y.ar * x.bi + y.ai * x.br) + y.bi;
            if (x.radius.m == 0 || y.radius.m == 0) continue;
            const double sizeA = std::hypot(x.ar, x.ai);
            const double sizeB = std::hypot(r.br, r.bi);
            if (!(std::hypot(r.ar, r.ai) < kBlaLargestCoefficient) ||
                !(sizeB < kBlaLargestCoefficient) || !(sizeA > 0))
                continue;
            // |A_x dz + B_x dc| < r_y wherever |dz| < (r_y - |B_x| |dc|) / |A_x|
            const Fx room = y.radius - fx(std::hypot(x.br, x.bi)) * dcMax;
            if (room.m <= 0) continue;
            const Fx reach = room * fx(1 / sizeA);
            r.radius = fxLess(reach, x.radius) ? reach : x.radius;
            r.near = toDouble(r.radius);
        }
        levels.push_back(std::move(up));
    }
    for (const std::vector<BlaRun>& level : levels) {
        t.start.push_back(t.runs.size());
        t.count.push_back(level.size());
        t.runs.insert(t.runs.end(), level.begin(), level.end());
    }
    return t;
}
}  // namespace

struct DeepRender::Impl {
    FractalSettings settings;
    int32_t sw = 0, sh = 0;
    mpfr_prec_t precision = 64;
    Window window{64};
    int32_t maxIt = 0;
    // Perturbation: the pixel step, the references (for Mandelbrot one orbit serves as
    // both) and where pixel 0 lies from the centre, in steps.
    Fx step;
    std::vector<RefPoint> primary;
    std::vector<RefPoint> restart;  // the orbit of 0, which rebasing restarts against
    bool shared = false;
    BlaTable primaryBla, restartBla;  // empty where runs may not be skipped
    bool plainSteps = true;           // DeepRender::setPlainSteps

    Big pointX(int column) const {
        Big x(precision);
        mpfr_mul_si(x.get(), window.step.get(), column, kRound);
        mpfr_add(x.get(), x.get(), window.left.get(), kRound);
        return x;
    }
    Big pointY(int row) const {
        Big y(precision);
        mpfr_mul_si(y.get(), window.step.get(), row, kRound);
        mpfr_add(y.get(), y.get(), window.top.get(), kRound);
        return y;
    }

    template <int Type>
    OrbitState direct(int column, int row) const;
    template <int Type>
    OrbitState perturbed(int column, int row) const;
    // The Phoenix, Dragon and Attractor Basin types by perturbation: the centre's point
    // in doubles, which their difference steps multiply by.
    double centreRe = 0, centreIm = 0;
    // The Dragon types' references are kept less 1/2; these are their points.
    std::vector<RefPoint> primaryPoints, restartPoints;
    // `glitched`, for the Phoenix set only: set where the difference cannot be trusted
    // to give what the true orbit gives (the state returned then means nothing).
    template <int Type>
    OrbitState perturbedOther(int column, int row, bool* glitched = nullptr) const;
    OrbitState phoenixSet(int column, int row) const;
    mutable std::atomic<std::size_t> perturbedOrbits{0}, directOrbits{0};
};

namespace {

// The final state in doubles, as the colourings read it.
struct BigOrbit {
    explicit BigOrbit(mpfr_prec_t p) : u(p), v(p), su(p), sv(p), w(p), wp(p), ru(p), rv(p) {}
    Big u, v, su, sv, w, wp, ru, rv;
};

}  // namespace

// runOrbit of formulas.h on the exact point. The Newton types' exact-repeat test looks
// at the nearest doubles, as the double path sees its points: in high precision a
// converging point goes on changing in its far digits long after doubles stop.
template <int Type>
OrbitState DeepRender::Impl::direct(int column, int row) const {
    const FractalSettings& s = settings;
    const Big px = pointX(column);
    const Big py = pointY(row);
    const Big p1 = Big::splat(s.param1);
    const Big p2 = Big::splat(s.param2);
    BigOrbit b(precision);
    OrbitState o;
    startOrbit<Type>(b.u, b.v, b.w, px, py);
    o.b = bailoutFor(s.biomorph);
    const Big bail = Big::splat(o.b);
    Big m = Big::splat(kNoSmallestYet);
    const bool trackSmallest = s.insideMethod == 3 || s.insideMethod == 4;
    const bool epsilonCross = s.insideMethod == 7;
    const int32_t limit = maxIt;
    while (!o.done) {
        saveReferencePoint(o, b.ru, b.rv, b.u, b.v);
        stepOrbit<Type>(b.u, b.v, b.su, b.sv, b.w, b.wp, px, py, p1, p2);
        if constexpr (Type == 9) {
            if (leftBasinSquare(b.u, b.v)) o.done = true;
        }
        if constexpr (isNewton(Type)) {
            const double du = b.u.toDouble(), dv = b.v.toDouble();
            if ((du == o.lu && dv == o.lv) || o.n >= limit) o.done = true;
            o.lu = du;
            o.lv = dv;
        }
        ++o.steps;
        testAfterStep<Type>(o, b.su + b.sv, bail, m, b.u, b.v, b.ru, b.rv, limit, trackSmallest,
                            epsilonCross);
    }
    o.u = b.u.toDouble();
    o.v = b.v.toDouble();
    o.su = b.su.toDouble();
    o.sv = b.sv.toDouble();
    o.w = b.w.toDouble();
    o.wPrev = b.wp.toDouble();
    o.ru = b.ru.toDouble();
    o.rv = b.rv.toDouble();
    o.m = m.toDouble();
    return o;
}

namespace {

// The difference from the reference: in plain doubles while they can carry it, else
// with the spare exponent.
struct Delta {
    bool plain = false;
    double r = 0, i = 0;
    Fx fr, fi;
    Fx re() const { return plain ? fx(r) : fr; }
    Fx im() const { return plain ? fx(i) : fi; }
    void set(Fx a, Fx b) {
        plain = false;
        fr = a;
        fi = b;
    }
};

}  // namespace

// The orbit of pixel (column, row) as the difference dz from the reference Z: for
// Mandelbrot dz' = 2 Z dz + dz^2 + dc, for Julia the same without dc. The full point
// z = Z + dz, in doubles, takes every test the double path makes.
template <int Type>
OrbitState DeepRender::Impl::perturbed(int column, int row) const {
    static_assert(Type == 1 || Type == 2);
    const FractalSettings& s = settings;
    const bool trackSmallest = s.insideMethod == 3 || s.insideMethod == 4;
    const bool epsilonCross = s.insideMethod == 7;
    const int32_t limit = maxIt;
    // The pixel's place from the centre, in steps: exact halves.
    const Fx offR = fx(column - sw * 0.5) * step;
    const Fx offI = fx(row - sh * 0.5) * step;
    const Fx dcr = Type == 1 ? offR : Fx{};
    const Fx dci = Type == 1 ? offI : Fx{};
    const double dcrD = toDouble(dcr), dciD = toDouble(dci);
    Delta dz;
    if (Type == 2) dz.set(offR, offI);
    const std::vector<RefPoint>* ref = &primary;
    const std::vector<RefPoint>* const again = shared ? &primary : &restart;
    std::size_t m = 0;
    const BlaTable* bla = &primaryBla;
    const BlaTable* const blaAgain = shared ? &primaryBla : &restartBla;
    // Runs are skipped only where the tests are the escape and settled-point ones.
    const bool useBla = !trackSmallest && !epsilonCross;

    // The full point of reference entry m and the difference, in doubles.
    auto full = [&](double& u, double& v) DEEP_INLINE {
        const RefPoint& z = (*ref)[m];
        if (z.exp == 0 && dz.plain) {
            u = z.re + dz.r;
            v = z.im + dz.i;
        } else if (z.exp == 0) {
            u = z.re + toDouble(dz.fr);
            v = z.im + toDouble(dz.fi);
        } else {
            u = toDouble(refRe(z) + dz.re());
            v = toDouble(refIm(z) + dz.im());
        }
    };
    auto rebase = [&]() DEEP_INLINE {
        const RefPoint& z = (*ref)[m];
        if (z.exp == 0 && dz.plain) {
            dz.r = z.re + dz.r;
            dz.i = z.im + dz.i;
        } else {
            dz.set(refRe(z) + dz.re(), refIm(z) + dz.im());
        }
        ref = again;
        bla = blaAgain;
        m = 0;
    };
    // Whether the full point lies nearer 0 than the difference.
    auto nearerZero = [&]() DEEP_INLINE {
        const RefPoint& z = (*ref)[m];
        if (z.exp == 0 && dz.plain) {
            const double ur = z.re + dz.r, ui = z.im + dz.i;
            return ur * ur + ui * ui < dz.r * dz.r + dz.i * dz.i;
        }
        return normLess(refRe(z) + dz.re(), refIm(z) + dz.im(), dz.re(), dz.im(), plainSteps);
    };
    auto advance = [&]() DEEP_INLINE {
        const RefPoint& z = (*ref)[m];
        if (!dz.plain && z.exp == 0 && magnitude(dz.fr, dz.fi) >= kDoubleEnter) {
            dz.plain = true;
            dz.r = toDouble(dz.fr);
            dz.i = toDouble(dz.fi);
        } else if (dz.plain && z.exp != 0) {
            dz.set(fx(dz.r), fx(dz.i));
        }
        if (Type == 1 && plainSteps && !dz.plain && dz.fr.m == 0 && dz.fi.m == 0 && z.re == 0 &&
            z.im == 0) {
            // A zero difference against a zero point (every pixel's first step): each
            // sum below returns its other operand where one is 0, so the step gives dc.
            dz.set(dcr, dci);
            ++m;
            return;
        }
        if (dz.plain) {
            const double r = dz.r, i = dz.i;
            double nr = 2 * (z.re * r - z.im * i) + (r * r - i * i);
            double ni = 2 * (z.re * i + z.im * r) + 2 * r * i;
            if (Type == 1) {
                nr = nr + dcrD;
                ni = ni + dciD;
            }
            dz.r = nr;
            dz.i = ni;
            if (std::fabs(nr) < kDoubleLeave && std::fabs(ni) < kDoubleLeave)
                dz.set(fx(nr), fx(ni));
        } else {
            const Fx zr = refRe(z), zi = refIm(z);
            const Fx r = dz.fr, i = dz.fi;
            Fx nr = twice(zr * r - zi * i) + (r * r - i * i);
            Fx ni = twice(zr * i + zi * r) + twice(r * i);
            if (Type == 1) {
                nr = nr + dcr;
                ni = ni + dci;
            }
            dz.set(nr, ni);
        }
        ++m;
    };

    // The longest run of the table from entry m that |dz| allows and the limit leaves
    // room for: the steps it makes, 0 when there is none.
    // |dz| <= sqrt(2) times its larger part; the factor is rounded up.
    constexpr double kRootTwo = 1.4142135623730951 * (1 + 0x1p-50);
    // Where dc is a normal double, runs apply to a difference in doubles in doubles.
    const bool dcNormal =
        Type == 2 || ((dcr.m == 0 || std::isnormal(dcrD)) && (dci.m == 0 || std::isnormal(dciD)));
    // dc with both parts at the larger one's exponent.
    const int64_t dcE = magnitude(dcr, dci);
    const double dcMr = shiftedMantissa(dcr, dcE), dcMi = shiftedMantissa(dci, dcE);
    auto skip = [&](int32_t count) DEEP_INLINE -> int32_t {
        if (bla->empty() || m < bla->first) return 0;
        const std::size_t j = m - bla->first;
        const BlaRun* best = nullptr;
        std::size_t length = 0;
        if (dz.plain) {
            const double size = std::max(std::fabs(dz.r), std::fabs(dz.i)) * kRootTwo;
            best = longestRun(
                *bla, j, count, limit, plainSteps,
                [size](const BlaRun& run) DEEP_INLINE { return size < run.near; }, &length);
            if (!best) return 0;
            if (dcNormal) {
                const double r = dz.r, i = dz.i;
                double nr = best->ar * r - best->ai * i;
                double ni = best->ar * i + best->ai * r;
                if (Type == 1) {
                    nr = nr + (best->br * dcrD - best->bi * dciD);
                    ni = ni + (best->br * dciD + best->bi * dcrD);
                }
                dz.r = nr;
                dz.i = ni;
                if (std::fabs(nr) < kDoubleLeave && std::fabs(ni) < kDoubleLeave)
                    dz.set(fx(nr), fx(ni));
                m += length;
                return static_cast<int32_t>(length);
            }
        } else {
            const Fx r = dz.fr, i = dz.fi;
            const Fx ar = Fx{std::fabs(r.m), r.e}, ai = Fx{std::fabs(i.m), i.e};
            const Fx size = (fxLess(ar, ai) ? ai : ar) * fx(kRootTwo);
            best = longestRun(
                *bla, j, count, limit, plainSteps,
                [size](const BlaRun& run) DEEP_INLINE { return fxLess(size, run.radius); },
                &length);
            if (!best) return 0;
        }
        // The parts at the larger one's exponent, the map applied in doubles.
        const Fx r = dz.re(), i = dz.im();
        const int64_t e = magnitude(r, i);
        const double rr = shiftedMantissa(r, e), ri = shiftedMantissa(i, e);
        Fx nr = fx(best->ar * rr - best->ai * ri, e);
        Fx ni = fx(best->ar * ri + best->ai * rr, e);
        if (Type == 1) {
            nr = nr + fx(best->br * dcMr - best->bi * dcMi, dcE);
            ni = ni + fx(best->br * dcMi + best->bi * dcMr, dcE);
        }
        dz.set(nr, ni);
        if (magnitude(nr, ni) >= kDoubleEnter) {
            dz.plain = true;
            dz.r = toDouble(nr);
            dz.i = toDouble(ni);
        }
        m += length;
        return static_cast<int32_t>(length);
    };

    // The common step, written out with its state in locals: the difference and both
    // reference points in plain doubles, no run to skip, only the escape and settled-point
    // tests. It does what the loop below does, operation for operation, and hands back to
    // it at the top of a step where anything else is due (and after a step where the
    // difference leaves doubles or the point is to rebase).
    const bool plainLoop = plainSteps && !trackSmallest && !epsilonCross;
    auto stepPlain = [&](OrbitState& o) DEEP_INLINE {
        const RefPoint* const refs = ref->data();
        const std::size_t size = ref->size();
        const bool tables = useBla && !bla->empty();
        const std::size_t first = bla->first;
        const BlaRun* const runs = tables ? bla->runs.data() + bla->start[0] : nullptr;
        const std::size_t runCount = tables ? bla->count[0] : 0;
        double r = dz.r, i = dz.i, u = o.u, v = o.v;
        std::size_t k = m;
        bool left = false;
        for (;;) {
            if (tables && k >= first && k - first < runCount &&
                std::max(std::fabs(r), std::fabs(i)) * kRootTwo < runs[k - first].near &&
                static_cast<int64_t>(o.n) + 1 <= limit)
                break;                 // a run to skip
            if (k + 1 >= size) break;  // the reference ends here
            const RefPoint& z = refs[k];
            const RefPoint& next = refs[k + 1];
            if (z.exp != 0 || next.exp != 0) break;
            saveReferencePoint(o, o.ru, o.rv, u, v);
            if (Type == 1) {
                o.su = u * u;
                o.sv = v * v;
            }
            double nr = 2 * (z.re * r - z.im * i) + (r * r - i * i);
            double ni = 2 * (z.re * i + z.im * r) + 2 * r * i;
            if (Type == 1) {
                nr = nr + dcrD;
                ni = ni + dciD;
            }
            r = nr;
            i = ni;
            ++k;
            // Below kDoubleLeave the difference takes the spare exponent again; the full
            // point is the same either way (the split is exact).
            left = std::fabs(nr) < kDoubleLeave && std::fabs(ni) < kDoubleLeave;
            u = next.re + r;
            v = next.im + i;
            if (Type == 2) {
                o.su = u * u;
                o.sv = v * v;
            }
            ++o.steps;
            testAfterStep<Type>(o, o.su + o.sv, o.b, o.m, u, v, o.ru, o.rv, limit, false, false);
            if (o.done || left || u * u + v * v < r * r + i * i) break;
        }
        o.u = u;
        o.v = v;
        m = k;
        if (left) {
            dz.set(fx(r), fx(i));
        } else {
            dz.r = r;
            dz.i = i;
        }
    };

    OrbitState o;
    o.b = bailoutFor(s.biomorph);
    if (Type == 2) full(o.u, o.v);
    while (!o.done) {
        if (plainLoop && dz.plain) {
            const std::size_t before = m;
            stepPlain(o);
            if (m != before) {
                if (!o.done && nearerZero()) rebase();
                continue;
            }
        }
        if (useBla) {
            if (const int32_t taken = skip(o.n)) {
                o.n = o.n + taken;
                o.steps = o.steps + taken;
                full(o.u, o.v);
                if (nearerZero()) rebase();
                continue;
            }
        }
        saveReferencePoint(o, o.ru, o.rv, o.u, o.v);
        if (m + 1 >= ref->size()) rebase();  // the reference ends here
        if (Type == 1) {
            o.su = o.u * o.u;
            o.sv = o.v * o.v;
        }
        advance();
        full(o.u, o.v);
        if (Type == 2) {
            o.su = o.u * o.u;
            o.sv = o.v * o.v;
        }
        ++o.steps;
        testAfterStep<Type>(o, o.su + o.sv, o.b, o.m, o.u, o.v, o.ru, o.rv, limit, trackSmallest,
                            epsilonCross);
        if (!o.done && nearerZero()) rebase();
    }
    return o;
}

// ---- Perturbation for the Phoenix, Dragon and Attractor Basin types -------------------
//
// The difference from the reference follows from each type's step written in complex
// numbers (c and f real for Phoenix, C = cx + i cy and A = 1 + i p1 complex):
//   Phoenix    z' = z^2 + c + f zp (zp the point before) dz' = 2 Z dz + dz^2 + f0 dzp
//                                                              + dc + df (Zp + dzp)
//   Dragon     z' = C (z - z^2) = C (1/4 - y^2), y = z - 1/2
//                                                 dz' = C0 dw + dC (1/4 - y^2),
//                                                 dw = -(2 Y dz + dz^2)
//   Basin      z' = z^2 - A conj(z)               dz' = 2 Z dz + dz^2 - A conj(dz)
// The Dragon types keep their reference about 1/2, where their step loses the
// difference as Mandelbrot's does about 0, so that doubles hold it to their full
// precision there. Every one of these orbits may restart against a reference from its
// start (0, or 1/2 for the Dragon types; for the Phoenix types with 0 before it), which
// holds the points of one fixed map: the difference is then the point itself, and the
// rebase is exact wherever the full point lies nearer that start than the difference.

namespace {

// The orbit of type Type from (u, v, w) with the pixel constants cx, cy, each entry
// the point (the Phoenix types: u + i w) less 1/2 for the Dragon types, until it
// leaves far beyond any bail-out, stands still at a fixed point, or makes `steps`
// steps.
// The Dragon types also keep the points themselves in `points`, whose nearest doubles
// the full point is made from: about 1/2 a point near 0 would lose its own digits.
template <int Type>
std::vector<RefPoint> typeOrbit(Big u, Big v, Big w, const Big& cx, const Big& cy, const Big& p1,
                                const Big& p2, int64_t steps,
                                std::vector<RefPoint>* points = nullptr) {
    std::vector<RefPoint> out;
    const std::size_t expected = static_cast<std::size_t>(std::min<int64_t>(steps + 1, 1 << 20));
    out.reserve(expected);
    constexpr bool dragon = Type == 5 || Type == 6;
    assert(dragon == (points != nullptr));
    if (dragon) points->reserve(expected);
    const mpfr_prec_t p = mpfr_get_prec(u.get());
    Big su(p), sv(p), wp(p);
    const Big shift = Big::splat(0.5);
    auto entry = [&]() {
        const Big& im = isPhoenix(Type) ? w : v;
        if (dragon) {
            points->push_back(refPoint(u, im));
            return refPoint(u - shift, im);
        }
        return refPoint(u, im);
    };
    out.push_back(entry());
    for (int64_t i = 0; i < steps; ++i) {
        const Big lu = u, lv = v, lw = w, lwp = wp;
        stepOrbit<Type>(u, v, su, sv, w, wp, cx, cy, p1, p2);
        out.push_back(entry());
        const double r = u.toDouble(), m = (isPhoenix(Type) ? w : v).toDouble();
        if (!(r * r + m * m < 1e6)) break;
        if (cmpEq(u, lu) && cmpEq(v, lv) && cmpEq(w, lw) && cmpEq(wp, lwp)) break;
    }
    return out;
}

// The constants of a difference step (which ones a type reads: see deltaStep).
template <class D>
struct StepConstants {
    D a{}, b{}, c{}, d{};
};

DEEP_INLINE inline double doubled(double x) { return 2 * x; }
DEEP_INLINE inline Fx doubled(Fx x) { return twice(x); }
template <class D>
DEEP_INLINE inline D constantOf(double x) {
    if constexpr (std::is_same_v<D, double>) {
        return x;
    } else {
        return fx(x);
    }
}

// One step of the difference d (d[0] + i d[1], and for the Phoenix types the one before
// it, d[2] + i d[3]) against reference point (zr, zi), whose previous point is (pr, pi).
// Constants: Phoenix (3) a = dc, b = df, c = f0; (4) c = f; Dragon (5) a + i b = dC,
// c + i d = C0; (6) c + i d = C; Basin c = p1.
template <int Type, class D>
DEEP_INLINE inline void deltaStep(D* d, D zr, D zi, D pr, D pi, const StepConstants<D>& k) {
    const D r = d[0], i = d[1];
    D nr, ni;
    if constexpr (isPhoenix(Type)) {
        const D qr = d[2], qi = d[3];
        nr = doubled(zr * r - zi * i) + (r * r - i * i) + k.c * qr;
        ni = doubled(zr * i + zi * r) + doubled(r * i) + k.c * qi;
        if constexpr (Type == 3) {
            nr = nr + (k.a + k.b * (pr + qr));
            ni = ni + k.b * (pi + qi);
        }
        d[2] = r;
        d[3] = i;
    } else if constexpr (Type == 5 || Type == 6) {
        const D wr = -(doubled(zr * r - zi * i) + (r * r - i * i));
        const D wi = -(doubled(zr * i + zi * r) + doubled(r * i));
        nr = k.c * wr - k.d * wi;
        ni = k.c * wi + k.d * wr;
        if constexpr (Type == 5) {
            const D fr = (constantOf<D>(0.25) - (zr * zr - zi * zi)) + wr;
            const D fi = -doubled(zr * zi) + wi;
            nr = nr + (k.a * fr - k.b * fi);
            ni = ni + (k.a * fi + k.b * fr);
        }
    } else {
        static_assert(Type == 9);
        nr = doubled(zr * r - zi * i) + (r * r - i * i) - (r + k.c * i);
        ni = doubled(zr * i + zi * r) + doubled(r * i) - (k.c * r - i);
    }
    d[0] = nr;
    d[1] = ni;
}

DEEP_INLINE inline Fx normOf(Fx r, Fx i) { return r * r + i * i; }
DEEP_INLINE inline Fx absOf(Fx a) { return Fx{std::fabs(a.m), a.e}; }

// The Phoenix set's estimate of the error of the difference. Its previous-point term
// keeps the rounding of a difference in doubles through every restart, and by the set's
// boundary the orbits are chaotic: once a pixel's orbit has parted from the reference,
// any error grows to the size of the points within some tens of steps, long before
// many of them escape, while the direct orbit, with many more bits, stays true far
// longer. So each pixel carries an estimate of its error, and an orbit is given up (and
// run directly) where a test of the orbit lies within it of its threshold: where none
// does, every test comes out as on the true orbit. Each term of a step rounds by at most
// kErrorUnit of its size (a few units of the last place, with the roundings of the
// reference and of the constants to doubles), and the error carried in grows as the
// step's derivative grows the direction errors come to lie in (a bound by the sizes of
// the derivative's entries grows far faster than any error does, and gives up orbits
// that need not be). Colourings that read the points need them within kTrustedError.
constexpr double kErrorUnit = 0x1p-50;
constexpr double kTrustedError = 0x1p-40;

DEEP_INLINE inline double absOf(double a) { return std::fabs(a); }
DEEP_INLINE inline double toDouble(double a) { return a; }

// The estimate after one step of difference d (as deltaStep) from estimate `error`.
template <class D>
DEEP_INLINE inline D phoenixError(D error, const D* d, D zr, D zi, D pr, D pi,
                                  const StepConstants<D>& k, double* tangent) {
    // The error the state (the point and the one before) enters with grows as the
    // step's derivative (2z for the point, f for the one before) grows a vector along
    // the direction errors come to lie in: the tangent, that derivative applied step
    // after step. Every term of the step adds its rounding.
    const D dz = absOf(d[0]) + absOf(d[1]), dp = absOf(d[2]) + absOf(d[3]);
    const D bigZ = absOf(zr) + absOf(zi), bigP = absOf(pr) + absOf(pi);
    const D terms =
        doubled(bigZ * dz) + dz * dz + absOf(k.c) * dp + absOf(k.a) + absOf(k.b) * (bigP + dp);
    const double ur = toDouble(zr + d[0]), ui = toDouble(zi + d[1]), f = toDouble(k.c + k.b);
    const double ar = 2 * (ur * tangent[0] - ui * tangent[1]) + f * tangent[2];
    const double ai = 2 * (ur * tangent[1] + ui * tangent[0]) + f * tangent[3];
    double grown = std::fabs(ar) + std::fabs(ai) + std::fabs(tangent[0]) + std::fabs(tangent[1]);
    if (!(grown > 0)) {
        // The derivative took the tangent to 0 (a point and a factor f both 0): errors
        // in other directions grow by at most the derivative's entries; start again.
        grown = 2 * (std::fabs(ur) + std::fabs(ui)) + std::fabs(f) + 1;
        tangent[0] = 1;
        tangent[1] = tangent[2] = tangent[3] = 0;
        return error * constantOf<D>(grown) + constantOf<D>(kErrorUnit) * terms;
    }
    tangent[2] = tangent[0] / grown;
    tangent[3] = tangent[1] / grown;
    tangent[0] = ar / grown;
    tangent[1] = ai / grown;
    return error * constantOf<D>(grown) + constantOf<D>(kErrorUnit) * terms;
}

// The error of a part of the full point: the difference's, and the rounding of the sum.
DEEP_INLINE inline double pointError(double error, double part) {
    return error + 0x1p-51 * std::fabs(part);
}

// Whether a < t && b < t may come out otherwise on the true values, each off by at most its
// error (ea, eb).
DEEP_INLINE inline bool unsureBelow(double a, double ea, double b, double eb, double t) {
    const bool maybe = a < t + ea && b < t + eb;
    const bool surely = a < t - ea && b < t - eb;
    return maybe && !surely;
}

}  // namespace

// The orbit of pixel (column, row) as the difference from the reference, in doubles
// while they hold it and the reference is plain, else with the spare exponent. The
// full point, in doubles, takes every test of the direct orbit in the same order.
template <int Type>
OrbitState DeepRender::Impl::perturbedOther(int column, int row, bool* glitched) const {
    constexpr bool phoenix = isPhoenix(Type);
    constexpr bool dragon = Type == 5 || Type == 6;
    constexpr int parts = phoenix ? 4 : 2;
    const FractalSettings& s = settings;
    const bool trackSmallest = s.insideMethod == 3 || s.insideMethod == 4;
    const bool epsilonCross = s.insideMethod == 7;
    const int32_t limit = maxIt;
    const Fx offR = fx(column - sw * 0.5) * step;
    const Fx offI = fx(row - sh * 0.5) * step;

    StepConstants<Fx> kf;
    if constexpr (Type == 3) kf = {offR, offI, fx(centreIm), {}};
    if constexpr (Type == 4) kf.c = fx(s.param2);
    if constexpr (Type == 5) kf = {offR, offI, fx(centreRe), fx(centreIm)};
    if constexpr (Type == 6) kf = {{}, {}, fx(s.param1), fx(s.param2)};
    if constexpr (Type == 9) kf.c = fx(s.param1);
    const StepConstants<double> kd{toDouble(kf.a), toDouble(kf.b), toDouble(kf.c), toDouble(kf.d)};

    // The Phoenix set's estimate of the error of the state (the point and the one before;
    // in doubles where the difference is, else with the spare exponent), the largest it
    // has been, and the direction errors come to lie in.
    Fx errorF;
    double errorD = 0, worstError = 0;
    double tangent[4] = {1, 0, 0, 0};  // |tangent| (the sum of the parts' sizes) is 1
    if constexpr (Type == 3) *glitched = false;

    // The difference: d in doubles where `plain`, else f.
    bool plain = false;
    double d[4] = {0, 0, 0, 0};
    Fx f[4];
    if constexpr (Type == 4) {
        f[0] = offI;  // axes exchanged, as the orbit starts
        f[1] = offR;
    } else if constexpr (Type == 6 || Type == 9) {
        f[0] = offR;
        f[1] = offI;
    }
    const std::vector<RefPoint>* ref = &primary;
    const std::vector<RefPoint>* const again = shared ? &primary : &restart;
    const std::vector<RefPoint>* points = dragon ? &primaryPoints : ref;
    const std::vector<RefPoint>* const pointsAgain =
        dragon ? (shared ? &primaryPoints : &restartPoints) : again;
    std::size_t m = 0;
    static constexpr RefPoint kStart{0, 0, 0};  // every reference's point before its first
    auto previous = [&]() DEEP_INLINE -> const RefPoint& { return m > 0 ? (*ref)[m - 1] : kStart; };
    auto part = [&](int j) DEEP_INLINE { return plain ? fx(d[j]) : f[j]; };
    auto toSpare = [&]() DEEP_INLINE {
        if (!plain) return;
        for (int j = 0; j < parts; ++j) f[j] = fx(d[j]);
        if constexpr (Type == 3) errorF = fx(errorD);
        plain = false;
    };
    // The Phoenix set's error estimate, in doubles.
    auto errorNow = [&]() DEEP_INLINE { return plain ? errorD : toDouble(errorF); };
    // Part j of the full state (reference point z for j < 2, else the previous one p).
    auto fullPart = [&](const RefPoint& z, int j) DEEP_INLINE {
        const double zj = (j & 1) == 0 ? z.re : z.im;
        if (z.exp == 0 && plain) return zj + d[j];
        if (z.exp == 0) return zj + toDouble(f[j]);
        return toDouble(fx(zj, z.exp) + part(j));
    };
    auto fullPoint = [&](OrbitState& o) DEEP_INLINE {
        const RefPoint& z = (*points)[m];
        o.u = fullPart(z, 0);
        if constexpr (phoenix) {
            o.w = fullPart(z, 1);
        } else {
            o.v = fullPart(z, 1);
        }
    };
    auto rebase = [&]() DEEP_INLINE {
        const RefPoint& z = (*ref)[m];
        const RefPoint& p = previous();
        if (plain && z.exp == 0 && p.exp == 0) {
            d[0] = z.re + d[0];
            d[1] = z.im + d[1];
            if constexpr (phoenix) {
                d[2] = p.re + d[2];
                d[3] = p.im + d[3];
            }
        } else {
            toSpare();
            f[0] = refRe(z) + f[0];
            f[1] = refIm(z) + f[1];
            if constexpr (phoenix) {
                f[2] = refRe(p) + f[2];
                f[3] = refIm(p) + f[3];
            }
        }
        if constexpr (Type == 3) {
            // The sums round once more, by at most one unit of the state they leave.
            if (plain) {
                errorD = errorD + kErrorUnit * (std::fabs(d[0]) + std::fabs(d[1]) +
                                                std::fabs(d[2]) + std::fabs(d[3]));
            } else {
                errorF = errorF +
                         fx(kErrorUnit) * (absOf(f[0]) + absOf(f[1]) + absOf(f[2]) + absOf(f[3]));
            }
        }
        ref = again;
        points = pointsAgain;
        m = 0;
    };
    // Whether the full state lies nearer the start than the difference.
    auto nearerStart = [&]() DEEP_INLINE {
        const RefPoint& z = (*ref)[m];
        const RefPoint& p = previous();
        if (plain && z.exp == 0 && p.exp == 0) {
            const double ar = z.re + d[0], ai = z.im + d[1];
            double whole = ar * ar + ai * ai;
            double diff = d[0] * d[0] + d[1] * d[1];
            if constexpr (phoenix) {
                const double br = p.re + d[2], bi = p.im + d[3];
                whole = whole + (br * br + bi * bi);
                diff = diff + (d[2] * d[2] + d[3] * d[3]);
            }
            return whole < diff;
        }
        Fx whole = normOf(refRe(z) + part(0), refIm(z) + part(1));
        Fx diff = normOf(part(0), part(1));
        if constexpr (phoenix) {
            whole = whole + normOf(refRe(p) + part(2), refIm(p) + part(3));
            diff = diff + normOf(part(2), part(3));
        }
        return fxLess(whole, diff);
    };
    auto advance = [&]() DEEP_INLINE {
        const RefPoint& z = (*ref)[m];
        const RefPoint& p = previous();
        const bool refPlain = z.exp == 0 && (Type != 3 || p.exp == 0);
        if (!plain && refPlain) {
            int64_t top = magnitude(f[0], f[1]);
            if constexpr (phoenix) top = std::max(top, magnitude(f[2], f[3]));
            if (top >= kDoubleEnter) {
                for (int j = 0; j < parts; ++j) d[j] = toDouble(f[j]);
                if constexpr (Type == 3) errorD = toDouble(errorF);
                plain = true;
            }
        } else if (plain && !refPlain) {
            toSpare();
        }
        if constexpr (Type == 3) {
            if (plain) {
                errorD = phoenixError(errorD, d, z.re, z.im, p.re, p.im, kd, tangent);
            } else {
                errorF =
                    phoenixError(errorF, f, refRe(z), refIm(z), refRe(p), refIm(p), kf, tangent);
            }
            worstError = std::max(worstError, errorNow());
        }
        if (plain) {
            deltaStep<Type>(d, z.re, z.im, p.re, p.im, kd);
            bool small = true;
            for (int j = 0; j < parts; ++j) small = small && std::fabs(d[j]) < kDoubleLeave;
            if (small) toSpare();
        } else {
            deltaStep<Type>(f, refRe(z), refIm(z), refRe(p), refIm(p), kf);
        }
        ++m;
    };

    OrbitState o;
    o.b = bailoutFor(s.biomorph);
    fullPoint(o);
    // The Phoenix set: the errors of the saved point of the settled-point test.
    double errorRu = 0, errorRv = 0, errorBefore = 0;
    while (!o.done) {
        if constexpr (Type == 3) {
            if (o.k == 1) {  // saved below
                errorRu = pointError(errorNow(), o.u);
                errorRv = pointError(errorNow(), o.v);
            }
        }
        saveReferencePoint(o, o.ru, o.rv, o.u, o.v);
        if (m + 1 >= ref->size()) rebase();  // the reference ends here
        if constexpr (phoenix) {
            o.su = o.u * o.u;
            o.sv = o.w * o.w;
        } else if constexpr (Type == 6) {
            o.su = o.u * o.u;
            o.sv = o.v * o.v;
        }
        const double lastU = o.u, lastW = o.w;
        if constexpr (Type == 3) errorBefore = errorNow();
        advance();
        fullPoint(o);
        if constexpr (phoenix) {
            o.v = lastU;
            o.wPrev = lastW;
        } else if constexpr (Type != 6) {
            o.su = o.u * o.u;
            o.sv = o.v * o.v;
        }
        if constexpr (Type == 9) {
            if (leftBasinSquare(o.u, o.v)) o.done = true;
        }
        ++o.steps;
        const bool atLimit = o.n >= limit;
        testAfterStep<Type>(o, o.su + o.sv, o.b, o.m, o.u, o.v, o.ru, o.rv, limit, trackSmallest,
                            epsilonCross);
        if constexpr (Type == 3) {
            // Every test must come out as it would on the true orbit: none may lie within
            // the error estimate of its threshold.
            const double error = errorNow();
            const double before = pointError(errorBefore, lastU) + pointError(errorBefore, lastW);
            const double mod = o.su + o.sv;
            const double modError =
                2 * (std::fabs(lastU) + std::fabs(lastW) + before) * before + 0x1p-50 * mod;
            bool unsure = !atLimit && !(std::fabs(mod - o.b) > modError);
            unsure = unsure || unsureBelow(std::fabs(o.ru - o.u), pointError(error, o.u) + errorRu,
                                           std::fabs(o.rv - o.v), pointError(error, o.v) + errorRv,
                                           kSettledTolerance);
            if (epsilonCross) {
                // Either part near 0: unsure as both parts being near 0 is.
                unsure =
                    unsure ||
                    unsureBelow(std::fabs(o.u), pointError(error, o.u), 0, 0, kAxisTolerance) ||
                    unsureBelow(std::fabs(o.v), pointError(error, o.v), 0, 0, kAxisTolerance);
            }
            if (unsure) {
                *glitched = true;
                return o;
            }
        }
        if (!o.done && nearerStart()) rebase();
    }
    if constexpr (Type == 3) {
        // A colouring that reads the final points needs them near the true ones, and one
        // that reads the smallest value, every point.
        const bool inside = o.n >= limit;
        const bool countOnly = inside
                                   ? s.insideMethod == 5
                                   : !s.biomorph && (s.outsideMethod == 1 || s.outsideMethod == 6);
        const double read = trackSmallest ? worstError : std::max(errorBefore, errorNow());
        if (!countOnly && !(read < kTrustedError)) *glitched = true;
    }
    return o;
}

// The Phoenix set by perturbation, and directly where the difference cannot be trusted.
OrbitState DeepRender::Impl::phoenixSet(int column, int row) const {
    bool glitched = false;
    const OrbitState o = perturbedOther<3>(column, row, &glitched);
    ++(glitched ? directOrbits : perturbedOrbits);
    return glitched ? direct<3>(column, row) : o;
}

DeepWindow parseDeepWindow(const DeepView& view, int32_t sw, int32_t sh) {
    DeepWindow out;
    // A first reading finds the magnitudes, which set the precision of the second.
    Window rough(64);
    if (!parseWindow(rough, view, sw, sh)) return out;
    const long top =
        std::max({exponentOf(rough.re), exponentOf(rough.im), exponentOf(rough.width), 2L});
    out.stepBits = std::max(0L, top - exponentOf(rough.step));
    const long bits = out.stepBits + kGuardBits;
    if (2 * out.stepBits + kGuardBits > kMaxPrecision) return out;
    out.precision = bits;
    Window w(static_cast<mpfr_prec_t>(bits));
    if (!parseWindow(w, view, sw, sh)) return out;
    Big edge(w.left);
    out.left = w.left.toDouble();
    mpfr_mul_si(edge.get(), w.step.get(), sw, kRound);
    mpfr_add(edge.get(), edge.get(), w.left.get(), kRound);
    out.right = edge.toDouble();
    out.top = w.top.toDouble();
    mpfr_mul_si(edge.get(), w.step.get(), sh, kRound);
    mpfr_add(edge.get(), edge.get(), w.top.get(), kRound);
    out.bottom = edge.toDouble();
    out.exactLeft = mpfr_get_ld(w.left.get(), kRound);
    out.exactTop = mpfr_get_ld(w.top.get(), kRound);
    out.exactStep = mpfr_get_ld(w.step.get(), kRound);
    out.valid = true;
    return out;
}

namespace {
// The index 0..largest whose point start + i * step lies nearest 0, the first of equals
// winning; `largest` when none lies within 5, as the double path's search starts there.
int32_t nearestZero(const Big& start, const Big& step, int32_t largest) {
    const mpfr_prec_t p = mpfr_get_prec(start.get());
    Big q(p), x(p), best(p);
    mpfr_div(q.get(), start.get(), step.get(), kRound);
    mpfr_neg(q.get(), q.get(), kRound);
    mpfr_floor(q.get(), q.get());
    double f = q.toDouble();
    int32_t found = largest;
    mpfr_set_d(best.get(), 5.0, kRound);
    for (int k = 0; k < 2; ++k) {
        const double i = std::clamp(f + k, 0.0, static_cast<double>(largest));
        mpfr_mul_d(x.get(), step.get(), i, kRound);
        mpfr_add(x.get(), x.get(), start.get(), kRound);
        mpfr_abs(x.get(), x.get(), kRound);
        if (mpfr_less_p(x.get(), best.get())) {
            mpfr_set(best.get(), x.get(), kRound);
            found = static_cast<int32_t>(i);
        }
    }
    return found;
}
}  // namespace

std::unique_ptr<DeepRender> DeepRender::make(const FractalSettings& settings, const DeepView& view,
                                             int32_t sw, int32_t sh, DeepMethod method) {
    const DeepWindow win = parseDeepWindow(view, sw, sh);
    if (!win.valid) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    impl->sw = sw;
    impl->sh = sh;
    // Where the orbit does not add the pixel's point at every step, a difference
    // between two points can square as their orbit passes 0: twice the bits.
    const long bits =
        addsTablePoint(settings.fractalType) ? win.precision : 2 * win.stepBits + kGuardBits;
    impl->precision = static_cast<mpfr_prec_t>(bits);
    impl->window = Window(impl->precision);
    parseWindow(impl->window, view, sw, sh);
    impl->maxIt = view.maxIterations > 0
                      ? static_cast<int32_t>(std::min<int64_t>(view.maxIterations, INT32_MAX))
                      : settings.maxIterations;
    impl->step = fxOf(impl->window.step);
    const int16_t type = settings.fractalType;
    if (method == DeepMethod::Perturbation && (type == 1 || type == 2)) {
        const mpfr_prec_t rp = impl->precision + kReferenceGuardBits;
        Big cr(rp), ci(rp), zr(rp), zi(rp);
        // A pixel makes at most limit + 1 steps.
        const int64_t steps = static_cast<int64_t>(std::max(impl->maxIt, 0)) + 1;
        if (type == 1) {
            mpfr_set(cr.get(), impl->window.re.get(), kRound);
            mpfr_set(ci.get(), impl->window.im.get(), kRound);
            impl->primary = referenceOrbit(zr, zi, cr, ci, steps);
            impl->shared = true;
        } else {
            mpfr_set_d(cr.get(), settings.param1, kRound);
            mpfr_set_d(ci.get(), settings.param2, kRound);
            impl->restart = referenceOrbit(zr, zi, cr, ci, steps);
            mpfr_set(zr.get(), impl->window.re.get(), kRound);
            mpfr_set(zi.get(), impl->window.im.get(), kRound);
            impl->primary = referenceOrbit(zr, zi, cr, ci, steps);
        }
        // The largest |dc|: half the diagonal of the window.
        const Fx dcMax =
            type == 1 ? impl->step * fx(std::hypot(sw * 0.5, sh * 0.5) * (1 + 0x1p-40)) : Fx{};
        if (toDouble(dcMax) < kBlaLargestDc) {
            const double bail = bailoutFor(settings.biomorph);
            impl->primaryBla = buildBla(impl->primary, type, bail, dcMax);
            if (!impl->shared) impl->restartBla = buildBla(impl->restart, type, bail, dcMax);
        }
    }
    if (method == DeepMethod::Perturbation &&
        (type == 3 || type == 4 || type == 5 || type == 6 || type == 9)) {
        const mpfr_prec_t rp = impl->precision + kReferenceGuardBits;
        Big re(rp), im(rp), zero(rp), half(rp);
        mpfr_set(re.get(), impl->window.re.get(), kRound);
        mpfr_set(im.get(), impl->window.im.get(), kRound);
        mpfr_set_d(half.get(), 0.5, kRound);
        const Big p1 = Big::splat(settings.param1), p2 = Big::splat(settings.param2);
        impl->centreRe = re.toDouble();
        impl->centreIm = im.toDouble();
        const int64_t steps = static_cast<int64_t>(std::max(impl->maxIt, 0)) + 1;
        switch (type) {
            case 3:  // the centre gives c and f; every orbit starts at 0
                impl->primary = typeOrbit<3>(zero, zero, zero, re, im, p1, p2, steps);
                impl->shared = true;
                break;
            case 4:
                impl->primary = typeOrbit<4>(im, zero, re, zero, zero, p1, p2, steps);
                impl->restart = typeOrbit<4>(zero, zero, zero, zero, zero, p1, p2, steps);
                break;
            case 5:  // the centre gives C; every orbit starts at 1/2
                impl->primary =
                    typeOrbit<5>(half, zero, zero, re, im, p1, p2, steps, &impl->primaryPoints);
                impl->shared = true;
                break;
            case 6:
                impl->primary =
                    typeOrbit<6>(re, im, zero, zero, zero, p1, p2, steps, &impl->primaryPoints);
                impl->restart =
                    typeOrbit<6>(half, zero, zero, zero, zero, p1, p2, steps, &impl->restartPoints);
                break;
            default:
                impl->primary = typeOrbit<9>(re, im, zero, zero, zero, p1, p2, steps);
                impl->restart = typeOrbit<9>(zero, zero, zero, zero, zero, p1, p2, steps);
                break;
        }
    }
    std::unique_ptr<DeepRender> d(new DeepRender(std::move(impl)));
    d->window_ = win;
    d->method_ = method;
    d->maxIterations_ = d->impl_->maxIt;
    d->zeroColumn_ = nearestZero(d->impl_->window.left, d->impl_->window.step, sw);
    d->zeroRow_ = nearestZero(d->impl_->window.top, d->impl_->window.step, sh);
    return d;
}

DeepRender::DeepRender(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void DeepRender::setPlainSteps(bool on) { impl_->plainSteps = on; }
DeepRender::~DeepRender() = default;

std::size_t DeepRender::directOrbits() const { return impl_->directOrbits; }
std::size_t DeepRender::perturbedOrbits() const { return impl_->perturbedOrbits; }

std::size_t DeepRender::referenceEntries() const {
    return impl_->primary.size() + (impl_->shared ? 0 : impl_->restart.size());
}

std::size_t DeepRender::referenceBytes() const {
    std::size_t bytes = referenceEntries() * sizeof(RefPoint);
    bytes += (impl_->primaryPoints.size() + impl_->restartPoints.size()) * sizeof(RefPoint);
    for (const BlaTable* t : {&impl_->primaryBla, &impl_->restartBla})
        bytes += t->runs.size() * sizeof(BlaRun);
    return bytes;
}

OrbitState DeepRender::trace(int column, int row) const {
    const Impl& d = *impl_;
    const bool perturb = !d.primary.empty();
    switch (d.settings.fractalType) {
        case 1:
            return perturb ? d.perturbed<1>(column, row) : d.direct<1>(column, row);
        case 2:
            return perturb ? d.perturbed<2>(column, row) : d.direct<2>(column, row);
        case 3:
            return perturb ? d.phoenixSet(column, row) : d.direct<3>(column, row);
        case 4:
            return perturb ? d.perturbedOther<4>(column, row) : d.direct<4>(column, row);
        case 5:
            return perturb ? d.perturbedOther<5>(column, row) : d.direct<5>(column, row);
        case 6:
            return perturb ? d.perturbedOther<6>(column, row) : d.direct<6>(column, row);
        case 7:
            return d.direct<7>(column, row);
        case 8:
            return d.direct<8>(column, row);
        case 9:
            return perturb ? d.perturbedOther<9>(column, row) : d.direct<9>(column, row);
        default:
            return d.direct<0>(column, row);
    }
}

void runDeepLoop(const KernelParams& params, const KernelIo& io) {
    const DeepRender& deep = *static_cast<const DeepRender*>(params.deep);
    constexpr std::size_t kRun = 64;
    KernelOut out[kRun];
    std::size_t first = 0;
    while (std::size_t n = io.fetch(io.context, &first)) {
        for (std::size_t done = 0; done < n;) {
            const std::size_t take = std::min(kRun, n - done);
            for (std::size_t j = 0; j < take; ++j) {
                const std::size_t index = first + done + j;
                const PixelPos p = params.batch[index];
                const OrbitState o = deep.trace(p.x, p.y);
                if (params.counts) params.counts[index] = o.n;
                out[j] = KernelOut{o.u,  o.v,  o.su, o.sv,   o.m,
                                   o.ru, o.rv, o.n,  o.nMin, static_cast<uint32_t>(index)};
            }
            io.finish(io.context, out, take);
            done += take;
        }
    }
}

}  // namespace vesper
