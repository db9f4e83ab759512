#include "cli/moviepath.h"

#include <mpfr.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <utility>

namespace vesper {

namespace {

// Bits kept below the finest width's leading bit: far more than any screen's pixel count
// needs, so rounding never shows.
constexpr long kGuardBits = 128;
// Digits written below the width's leading digit in a centre, and in a width.
constexpr int kCentreDigits = 20;
constexpr int kWidthDigits = 20;

class Real {
public:
    explicit Real(long bits) { mpfr_init2(x_, static_cast<mpfr_prec_t>(bits)); }
    Real(long bits, const std::string& decimal) : Real(bits) {
        [[maybe_unused]] const int failed = mpfr_set_str(x_, decimal.c_str(), 10, MPFR_RNDN);
        assert(failed == 0 && "the keyframes were checked");
    }
    ~Real() { mpfr_clear(x_); }
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;
    mpfr_ptr get() { return x_; }

private:
    mpfr_t x_;
};

// The binary exponent of a decimal number's size; LONG_MIN / 4 for zero.
long binaryExponent(const std::string& decimal) {
    Real x(64, decimal);
    if (mpfr_zero_p(x.get())) return LONG_MIN / 4;
    return static_cast<long>(mpfr_get_exp(x.get()));
}

std::string printed(const char* format, int digits, mpfr_ptr x) {
    char* raw = nullptr;
    if (mpfr_asprintf(&raw, format, digits, x) < 0 || raw == nullptr) return "0";
    std::string text = raw;
    mpfr_free_str(raw);
    return text;
}

// Drops the zeros that end a fraction, and the point when nothing is left after it.
std::string trimmed(std::string digits) {
    if (digits.find('.') == std::string::npos) return digits;
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    return digits;
}

// A centre in fixed notation, to kCentreDigits digits below the width's leading one.
std::string centreText(mpfr_ptr c, mpfr_ptr width) {
    if (mpfr_zero_p(c)) return "0";
    const double widthDigits = static_cast<double>(mpfr_get_exp(width)) * 0.30102999566398120;
    const int below = std::max(0, static_cast<int>(-std::floor(widthDigits))) + kCentreDigits;
    std::string text = trimmed(printed("%.*Rf", below, c));
    return text == "-0" ? "0" : text;
}

// A width in exponent form with kWidthDigits significant digits.
std::string widthText(mpfr_ptr w) {
    const std::string text = printed("%.*Re", kWidthDigits - 1, w);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;
    return trimmed(text.substr(0, e)) + text.substr(e);
}

}  // namespace

MoviePath::MoviePath(std::vector<DeepView> keys, long framesPerSegment)
    : keys_(std::move(keys)),
      frames_(static_cast<long>(keys_.size() - 1) * std::max(framesPerSegment, 1L)) {
    assert(keys_.size() >= 2);
}

MovieWindow MoviePath::frame(long index) const {
    assert(index >= 0 && index < frames_);
    // Where the frame falls: segment `j`, at t = num / den into it.
    const long segments = static_cast<long>(keys_.size()) - 1;
    long j = 0, num = 0, den = 1;
    if (frames_ > 1) {
        den = frames_ - 1;
        const long long along = static_cast<long long>(index) * segments;
        j = std::min<long>(static_cast<long>(along / den), segments - 1);
        num = static_cast<long>(along - static_cast<long long>(j) * den);
    }
    const DeepView& a = keys_[static_cast<std::size_t>(j)];
    const DeepView& b = keys_[static_cast<std::size_t>(j + 1)];
    const double t = static_cast<double>(num) / static_cast<double>(den);

    MovieWindow out;
    const long double limit = static_cast<long double>(a.maxIterations) +
                              static_cast<long double>(b.maxIterations - a.maxIterations) * t;
    out.iterations = std::clamp<int64_t>(std::llround(limit), 1, 2147483647);
    // The keyframes themselves, as they were given.
    if (num == 0 || num == den) {
        const DeepView& key = num == 0 ? a : b;
        out.centreRe = key.centreRe;
        out.centreIm = key.centreIm;
        out.width = key.width;
        out.iterations = std::max<int64_t>(key.maxIterations, 1);
        return out;
    }

    long largest = LONG_MIN / 4;
    for (const std::string* text :
         {&a.centreRe, &a.centreIm, &a.width, &b.centreRe, &b.centreIm, &b.width})
        largest = std::max(largest, binaryExponent(*text));
    const long finest = std::min(binaryExponent(a.width), binaryExponent(b.width));
    const long bits = std::max(largest - finest, 0L) + kGuardBits;

    Real wa(bits, a.width), wb(bits, b.width), w(bits), f(bits), tr(bits);
    mpfr_set_si(tr.get(), num, MPFR_RNDN);
    mpfr_div_si(tr.get(), tr.get(), den, MPFR_RNDN);
    // w = wa * exp(t * log(wb / wa))
    mpfr_div(w.get(), wb.get(), wa.get(), MPFR_RNDN);
    mpfr_log(w.get(), w.get(), MPFR_RNDN);
    mpfr_mul(w.get(), w.get(), tr.get(), MPFR_RNDN);
    mpfr_exp(w.get(), w.get(), MPFR_RNDN);
    mpfr_mul(w.get(), w.get(), wa.get(), MPFR_RNDN);
    // The share of the way the centre has gone: (wa - w) / (wa - wb), or t for a pan.
    if (mpfr_equal_p(wa.get(), wb.get())) {
        mpfr_set(f.get(), tr.get(), MPFR_RNDN);
    } else {
        Real span(bits);
        mpfr_sub(f.get(), wa.get(), w.get(), MPFR_RNDN);
        mpfr_sub(span.get(), wa.get(), wb.get(), MPFR_RNDN);
        mpfr_div(f.get(), f.get(), span.get(), MPFR_RNDN);
    }
    auto along = [&](const std::string& from, const std::string& to) {
        Real c(bits, from), d(bits, to);
        mpfr_sub(d.get(), d.get(), c.get(), MPFR_RNDN);
        mpfr_mul(d.get(), d.get(), f.get(), MPFR_RNDN);
        mpfr_add(c.get(), c.get(), d.get(), MPFR_RNDN);
        return centreText(c.get(), w.get());
    };
    out.centreRe = along(a.centreRe, b.centreRe);
    out.centreIm = along(a.centreIm, b.centreIm);
    out.width = widthText(w.get());
    // The logarithm and the exponential keep constants in caches of the calling thread,
    // which frames are computed on many of: let none outlive the frame.
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    return out;
}

}  // namespace vesper
