// Deep windows in MPFR and GMP. Texts are checked first with plain code, so a hostile text
// never reaches the big-number libraries; the edges are computed in exact rationals (a
// decimal text is one) and the zooms in binary at a precision of the window's depth plus
// a margin, which keeps every pixel's position far below a pixel's width.
#include "engine/deepwindow.h"

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace vesper {

namespace {

// Bits kept below the pixel step: screens up to 2^28 pixels across, and room to spare.
constexpr long kGuardBits = 128;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number taken apart: value = (negative ? -1 : 1) * digits * 10^scale, digits
// without leading or trailing zeros (empty for 0).
struct Decimal {
    bool negative = false;
    std::string digits;
    long scale = 0;
    // The power of ten of the first digit; meaningless for 0.
    long magnitude() const { return scale + static_cast<long>(digits.size()) - 1; }
    bool zero() const { return digits.empty(); }
};

std::optional<Decimal> parseDecimal(std::string_view s, std::string* why) {
    auto refuse = [&](std::string message) -> std::optional<Decimal> {
        if (why) *why = std::move(message);
        return std::nullopt;
    };
    if (s.size() > kMaxDeepTextLength)
        return refuse("a number of more than " + std::to_string(kMaxDeepTextLength) +
                      " characters");
    Decimal d;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    std::string all;
    long fraction = 0;
    while (i < s.size() && isDigit(s[i])) all.push_back(s[i++]);
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) all.push_back(s[i++]), ++fraction;
    }
    if (all.empty()) return refuse("'" + std::string(s.substr(0, 40)) + "' is not a number");
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) {
            // Past seven digits an exponent is absurd for any window.
            if (++expDigits > 7) return refuse("an exponent out of all range");
            exponent = exponent * 10 + (s[i++] - '0');
        }
        if (expDigits == 0) return refuse("'" + std::string(s.substr(0, 40)) + "' is not a number");
        if (negativeExponent) exponent = -exponent;
    }
    if (i != s.size()) return refuse("'" + std::string(s.substr(0, 40)) + "' is not a number");
    const std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) return d;  // zero
    const std::size_t last = all.find_last_not_of('0');
    d.digits = all.substr(first, last - first + 1);
    d.scale = exponent - fraction + static_cast<long>(all.size() - 1 - last);
    return d;
}

// Shared by the checks and the arithmetic: a text already checked.
Decimal checked(std::string_view s) {
    auto d = parseDecimal(s, nullptr);
    assert(d && "the view was checked");
    return d.value_or(Decimal{});
}

class Rational {
public:
    Rational() { mpq_init(q_); }
    explicit Rational(const Decimal& d) : Rational() {
        if (d.zero()) return;
        mpz_set_str(mpq_numref(q_), d.digits.c_str(), 10);
        mpz_t power;
        mpz_init(power);
        mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(std::labs(d.scale)));
        if (d.scale >= 0)
            mpz_mul(mpq_numref(q_), mpq_numref(q_), power);
        else
            mpz_set(mpq_denref(q_), power);
        mpz_clear(power);
        mpq_canonicalize(q_);
        if (d.negative) mpq_neg(q_, q_);
    }
    ~Rational() { mpq_clear(q_); }
    Rational(const Rational&) = delete;
    Rational& operator=(const Rational&) = delete;
    mpq_ptr get() { return q_; }

private:
    mpq_t q_;
};

class Real {
public:
    explicit Real(long bits) { mpfr_init2(x_, static_cast<mpfr_prec_t>(bits)); }
    Real(long bits, const Decimal& d) : Real(bits) {
        Rational q(d);
        mpfr_set_q(x_, q.get(), MPFR_RNDN);
    }
    ~Real() { mpfr_clear(x_); }
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;
    mpfr_ptr get() { return x_; }

private:
    mpfr_t x_;
};

// The binary exponent of a decimal's size (about magnitude * log2 10).
long binaryMagnitude(const Decimal& d) {
    if (d.zero()) return LONG_MIN / 4;
    return static_cast<long>(std::floor(static_cast<double>(d.magnitude()) * 3.321928094887362));
}

// Digits of a decimal expansion laid out: fixed for ordinary sizes, exponent form past them.
// `digits` are significant digits, value = 0.digits * 10^exponent.
std::string layOut(bool negative, std::string digits, long exponent) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits == "0") return "0";
    std::string text = negative ? "-" : "";
    const long n = static_cast<long>(digits.size());
    if (exponent > -8 && exponent <= 21) {
        if (exponent <= 0) {
            text += "0." + std::string(static_cast<std::size_t>(-exponent), '0') + digits;
        } else if (exponent >= n) {
            text += digits + std::string(static_cast<std::size_t>(exponent - n), '0');
        } else {
            text += digits.substr(0, static_cast<std::size_t>(exponent)) + "." +
                    digits.substr(static_cast<std::size_t>(exponent));
        }
        return text;
    }
    text += digits.substr(0, 1);
    if (n > 1) text += "." + digits.substr(1);
    return text + "e" + std::to_string(exponent - 1);
}

// x in decimal with `significant` digits, rounded to nearest.
std::string decimalText(mpfr_ptr x, std::size_t significant) {
    if (mpfr_zero_p(x) || !mpfr_number_p(x)) return "0";
    mpfr_exp_t exponent = 0;
    char* raw =
        mpfr_get_str(nullptr, &exponent, 10, std::max<std::size_t>(significant, 2), x, MPFR_RNDN);
    std::string digits = raw;
    mpfr_free_str(raw);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.erase(0, 1);
    return layOut(negative, digits, static_cast<long>(exponent));
}

// x in decimal, every digit of its binary value.
std::string exactText(mpfr_ptr x) {
    if (mpfr_zero_p(x) || !mpfr_number_p(x)) return "0";
    mpz_t z;
    mpz_init(z);
    const mpfr_exp_t k = mpfr_get_z_2exp(z, x);  // x = z * 2^k
    std::size_t digits = mpz_sizeinbase(z, 10) + 2;
    const double powerDigits = static_cast<double>(k < 0 ? -k : k) * (k < 0 ? 0.69898 : 0.30103);
    digits += static_cast<std::size_t>(std::ceil(powerDigits)) + 1;
    mpz_clear(z);
    return decimalText(x, digits);
}

// Digits that carry `bits` bits below the leading one.
std::size_t digitsFor(long bits) {
    return static_cast<std::size_t>(std::ceil(static_cast<double>(bits) * 0.30103)) + 2;
}

// The working state of a zoom: the view parsed at a precision of its depth.
struct Parsed {
    long bits;
    Real re, im, width;
    int64_t maxIterations;
    static long precisionFor(const DeepView& v) {
        const Decimal re = checked(v.centreRe), im = checked(v.centreIm), w = checked(v.width);
        const long size = std::max({binaryMagnitude(re), binaryMagnitude(im), binaryMagnitude(w)});
        return std::max<long>(size - binaryMagnitude(w), 0) + kGuardBits;
    }
    explicit Parsed(const DeepView& v)
        : bits(precisionFor(v)),
          re(bits, checked(v.centreRe)),
          im(bits, checked(v.centreIm)),
          width(bits, checked(v.width)),
          maxIterations(v.maxIterations) {}

    // The new view: centre (re, im) and width `w`, written with the digits the new depth needs.
    static DeepView written(mpfr_ptr re, mpfr_ptr im, mpfr_ptr w, int64_t maxIterations) {
        const long wExp = static_cast<long>(mpfr_get_exp(w));
        auto centreText = [&](mpfr_ptr c) {
            if (mpfr_zero_p(c)) return std::string("0");
            const long below = std::max<long>(static_cast<long>(mpfr_get_exp(c)) - wExp, 0);
            return decimalText(c, digitsFor(below + kGuardBits));
        };
        DeepView out;
        out.centreRe = centreText(re);
        out.centreIm = centreText(im);
        out.width = decimalText(w, 30);
        out.maxIterations = maxIterations;
        return out;
    }
};

}  // namespace

std::optional<std::string> checkDecimal(std::string_view text) {
    std::string why;
    if (!parseDecimal(text, &why)) return why;
    return std::nullopt;
}

std::optional<std::string> checkDeepView(const DeepView& view) {
    std::string why;
    const auto re = parseDecimal(view.centreRe, &why);
    if (!re) return "centre: " + why;
    const auto im = parseDecimal(view.centreIm, &why);
    if (!im) return "centre: " + why;
    const auto w = parseDecimal(view.width, &why);
    if (!w) return "width: " + why;
    if (w->zero() || w->negative) return "the width must be above 0";
    if (w->magnitude() < kDeepestWidthExponent)
        return "a width below 1e" + std::to_string(kDeepestWidthExponent);
    if (w->magnitude() >= kLargestExponent)
        return "a width of 1e" + std::to_string(kLargestExponent) + " or more";
    for (const Decimal* c : {&*re, &*im})
        if (!c->zero() &&
            (c->magnitude() >= kLargestExponent || c->magnitude() < 2 * kDeepestWidthExponent))
            return "a centre out of all range";
    if (view.maxIterations < 0 || view.maxIterations > kMaxDeepIterations)
        return "an iteration limit outside 0 .. 2147483647";
    return std::nullopt;
}

std::string exactDecimal(double value) {
    if (!std::isfinite(value)) return "0";
    Real x(53);
    mpfr_set_d(x.get(), value, MPFR_RNDN);
    return exactText(x.get());
}

double nearestDouble(std::string_view decimal) {
    const auto d = parseDecimal(decimal, nullptr);
    if (!d || d->zero()) return 0;
    if (d->magnitude() > 400) return d->negative ? -HUGE_VAL : HUGE_VAL;
    if (d->magnitude() < -400) return d->negative ? -0.0 : 0.0;
    Rational q(*d);
    Real x(53);
    mpfr_set_q(x.get(), q.get(), MPFR_RNDN);
    return mpfr_get_d(x.get(), MPFR_RNDN);
}

DeepView deepViewOfWindow(double left, double right, double top, double bottom,
                          int64_t maxIterations) {
    // Sums and differences of doubles are exact in 2200 bits: the whole exponent range.
    constexpr long kExact = 2200;
    Real a(kExact), b(kExact);
    DeepView out;
    auto halfSum = [&](double u, double v) {
        mpfr_set_d(a.get(), std::isfinite(u) ? u : 0, MPFR_RNDN);
        mpfr_set_d(b.get(), std::isfinite(v) ? v : 0, MPFR_RNDN);
        mpfr_add(a.get(), a.get(), b.get(), MPFR_RNDN);
        mpfr_div_2ui(a.get(), a.get(), 1, MPFR_RNDN);
        return exactText(a.get());
    };
    out.centreRe = halfSum(left, right);
    out.centreIm = halfSum(top, bottom);
    mpfr_set_d(a.get(), std::isfinite(right) ? right : 0, MPFR_RNDN);
    mpfr_set_d(b.get(), std::isfinite(left) ? left : 0, MPFR_RNDN);
    mpfr_sub(a.get(), a.get(), b.get(), MPFR_RNDN);
    out.width = exactText(a.get());
    out.maxIterations = maxIterations;
    return out;
}

PlaneEdges nearestEdges(const DeepView& view, int32_t screenWidth, int32_t screenHeight) {
    Rational re(checked(view.centreRe)), im(checked(view.centreIm)), w(checked(view.width));
    Rational half, edge, scale;
    // Half the width, and half the height: W * sh / (2 sw).
    mpq_set_ui(scale.get(), 1, 2);
    mpq_mul(half.get(), w.get(), scale.get());
    mpq_set_ui(scale.get(), static_cast<unsigned long>(std::max(screenHeight, 0)),
               2ul * static_cast<unsigned long>(std::max(screenWidth, 1)));
    mpq_canonicalize(scale.get());
    Rational halfHeight;
    mpq_mul(halfHeight.get(), w.get(), scale.get());
    Real x(53);
    auto nearest = [&](mpq_ptr q) {
        mpfr_set_q(x.get(), q, MPFR_RNDN);
        return mpfr_get_d(x.get(), MPFR_RNDN);
    };
    PlaneEdges e;
    mpq_sub(edge.get(), re.get(), half.get());
    e.left = nearest(edge.get());
    mpq_add(edge.get(), re.get(), half.get());
    e.right = nearest(edge.get());
    mpq_sub(edge.get(), im.get(), halfHeight.get());
    e.top = nearest(edge.get());
    mpq_add(edge.get(), im.get(), halfHeight.get());
    e.bottom = nearest(edge.get());
    return e;
}

DeepView deepZoomToRectangle(const DeepView& view, int32_t screenWidth, int32_t screenHeight,
                             int x1, int y1, int x2, int y2) {
    Parsed p(view);
    const long bits = p.bits + 64;
    Real step(bits), left(bits), top(bits), re(bits), im(bits), w(bits);
    const long across = std::max(screenWidth, 1);
    mpfr_div_si(step.get(), p.width.get(), across, MPFR_RNDN);
    // left = RE - W/2, top = IM - W * sh / (2 sw)
    mpfr_div_2ui(left.get(), p.width.get(), 1, MPFR_RNDN);
    mpfr_sub(left.get(), p.re.get(), left.get(), MPFR_RNDN);
    mpfr_mul_si(top.get(), step.get(), std::max(screenHeight, 0), MPFR_RNDN);
    mpfr_div_2ui(top.get(), top.get(), 1, MPFR_RNDN);
    mpfr_sub(top.get(), p.im.get(), top.get(), MPFR_RNDN);
    // The new centre: the corners' mean, (x1 + x2) / 2 steps in.
    mpfr_mul_si(re.get(), step.get(), static_cast<long>(x1) + x2, MPFR_RNDN);
    mpfr_div_2ui(re.get(), re.get(), 1, MPFR_RNDN);
    mpfr_add(re.get(), left.get(), re.get(), MPFR_RNDN);
    mpfr_mul_si(im.get(), step.get(), static_cast<long>(y1) + y2, MPFR_RNDN);
    mpfr_div_2ui(im.get(), im.get(), 1, MPFR_RNDN);
    mpfr_add(im.get(), top.get(), im.get(), MPFR_RNDN);
    mpfr_mul_si(w.get(), step.get(), std::labs(static_cast<long>(x2) - x1), MPFR_RNDN);
    if (mpfr_zero_p(w.get())) mpfr_set(w.get(), step.get(), MPFR_RNDN);  // a box one column wide
    return Parsed::written(re.get(), im.get(), w.get(), p.maxIterations);
}

DeepView deepZoomAbout(const DeepView& view, int32_t screenWidth, int32_t screenHeight, int x,
                       int y, double factor, bool centre) {
    assert(std::isfinite(factor) && factor > 0);
    Parsed p(view);
    const long bits = p.bits + 64;
    Real step(bits), newStep(bits), pointRe(bits), pointIm(bits), t(bits), w(bits);
    const long across = std::max(screenWidth, 1);
    const long down = std::max(screenHeight, 0);
    mpfr_div_si(step.get(), p.width.get(), across, MPFR_RNDN);
    // The point under the pixel: RE + (x - sw/2) * step, IM + (y - sh/2) * step.
    mpfr_mul_d(t.get(), step.get(), static_cast<double>(x) - static_cast<double>(across) / 2,
               MPFR_RNDN);
    mpfr_add(pointRe.get(), p.re.get(), t.get(), MPFR_RNDN);
    mpfr_mul_d(t.get(), step.get(), static_cast<double>(y) - static_cast<double>(down) / 2,
               MPFR_RNDN);
    mpfr_add(pointIm.get(), p.im.get(), t.get(), MPFR_RNDN);
    mpfr_div_d(w.get(), p.width.get(), factor, MPFR_RNDN);
    if (!centre) {
        // The point stays under the pixel: the new centre lies (sw/2 - x) new steps from it.
        mpfr_div_d(newStep.get(), step.get(), factor, MPFR_RNDN);
        mpfr_mul_d(t.get(), newStep.get(), static_cast<double>(across) / 2 - static_cast<double>(x),
                   MPFR_RNDN);
        mpfr_add(pointRe.get(), pointRe.get(), t.get(), MPFR_RNDN);
        mpfr_mul_d(t.get(), newStep.get(), static_cast<double>(down) / 2 - static_cast<double>(y),
                   MPFR_RNDN);
        mpfr_add(pointIm.get(), pointIm.get(), t.get(), MPFR_RNDN);
    }
    return Parsed::written(pointRe.get(), pointIm.get(), w.get(), p.maxIterations);
}

}  // namespace vesper
