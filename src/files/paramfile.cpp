// Parameter file writer and reader, and the text conversions they share.
//
// Line order: type, iterations, pass method, [resume position], param1, param2, the four
// window edges, inside method and colour, outside method and colour, decomposition flag,
// [its division], biomorph flag, full-view flag.
#include "files/paramfile.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/deepwindow.h"
#include "platform/decimal.h"

namespace vesper {

namespace {

constexpr std::size_t kLineLimit = 255;  // characters of a line that count; the rest is skipped
// A real line is read to the length of the longest one the writer makes (a value near
// the largest double: sign, 309 digits, point, 18 decimals), so a saved window of any
// size reads back as it was saved instead of losing its last digits.
constexpr std::size_t kRealLineLimit = 329;

class LineReader {
public:
    explicit LineReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // The next line without its end, or nothing when the file has ended. A line ends at
    // CR LF, LF or a lone CR, so files edited on other systems still read.
    std::optional<std::string> next(std::size_t limit = kLineLimit) {
        if (pos_ >= bytes_.size()) return std::nullopt;
        std::string line;
        while (pos_ < bytes_.size()) {
            uint8_t b = bytes_[pos_++];
            if (b == '\n') break;
            if (b == '\r') {
                if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
                break;
            }
            if (line.size() < limit)
                line.push_back(static_cast<char>(b));
            else
                cut_ = true;
        }
        ++lines_;
        return line;
    }
    int lines() const { return lines_; }
    // Whether a line read so far was longer than its limit.
    bool cut() const { return cut_; }

private:
    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
    int lines_ = 0;
    bool cut_ = false;
};

std::string_view skipLeadingSpaces(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole decimal number, optionally signed, and nothing after it.
std::optional<long> parseWhole(std::string_view line) {
    std::string_view s = skipLeadingSpaces(line);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long value = 0;
    for (char c : s) {
        if (!isDigit(c)) return std::nullopt;
        if (value > (LONG_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Bytes of a text, as the file holds it.
void append(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\r');
    out.push_back('\n');
}

}  // namespace

std::string intToText(long value) { return std::to_string(value); }

std::string flagToText(bool flag) { return flag ? "YES" : "NO"; }

std::string realToText(double value) {
    constexpr int kDecimals = 18;
    constexpr int kSignificant = 18;
    if (!std::isfinite(value) || value == 0) return "0.000000000000000000";

    // The exact decimal expansion of the double: 770 digits after the first cover every
    // double, so the printed digits are exact and no rounding has happened yet.
    char buf[800];
    std::snprintf(buf, sizeof buf, "%.770e", std::fabs(value));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (isDigit(*p)) digits.push_back(*p);
    int exponent = *p == 'e' ? std::atoi(p + 1) : 0;  // of the first digit

    // Keep the digits down to the coarser of the 18th significant digit and the 18th
    // decimal, and round once there, halves away from zero.
    int lowestKept = std::max(exponent - (kSignificant - 1), -kDecimals);
    int keep = exponent - lowestKept + 1;  // digits kept; may be 0 or negative
    std::string kept;
    bool roundUp = false;
    if (keep > 0) {
        kept = digits.substr(0, static_cast<std::size_t>(keep));
        roundUp = static_cast<std::size_t>(keep) < digits.size() &&
                  digits[static_cast<std::size_t>(keep)] >= '5';
    } else if (keep == 0) {
        roundUp = digits[0] >= '5';
    }
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
            kept[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0)
            ++kept[static_cast<std::size_t>(i)];
        else
            kept.insert(kept.begin(), '1');
    }
    // kept * 10^lowestKept, written as an integer count of 10^-18.
    std::string scaled = kept + std::string(static_cast<std::size_t>(lowestKept + kDecimals), '0');
    std::size_t nonZero = scaled.find_first_not_of('0');
    if (nonZero == std::string::npos) return "0.000000000000000000";
    scaled.erase(0, nonZero);
    if (scaled.size() < kDecimals + 1) scaled.insert(0, kDecimals + 1 - scaled.size(), '0');
    std::string text = value < 0 ? "-" : "";
    text += scaled.substr(0, scaled.size() - kDecimals);
    text += '.';
    text += scaled.substr(scaled.size() - kDecimals);
    return text;
}

long textToLong(std::string_view line) { return parseWhole(line).value_or(0); }

int16_t textToInt(std::string_view line) {
    // A number outside the 16-bit range fails to convert like any other bad text.
    long v = textToLong(line);
    if (v < INT16_MIN || v > INT16_MAX) return 0;
    return static_cast<int16_t>(v);
}

double textToReal(std::string_view line) {
    // Digits with an optional sign, point and exponent, and nothing after them; "inf",
    // "nan", hexadecimal forms and numbers too large for a double read as 0.
    std::string_view s = skipLeadingSpaces(line);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::size_t i = 0;
    std::size_t mantissaDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < s.size() && isDigit(s[j])) ++j, ++expDigits;
        if (expDigits == 0) return 0;
        i = j;
    }
    if (i != s.size()) return 0;
    double v = 0;
    if (!decimalToDouble(s, std::chars_format::general, v) || !std::isfinite(v)) return 0;
    return negative ? -v : v;
}

bool textToFlag(std::string_view line) { return line == "YES"; }

std::vector<uint8_t> writeParameters(const StoredParams& p, const DeepView* deep) {
    const FractalSettings& s = p.settings;
    std::vector<uint8_t> out;
    append(out, intToText(s.fractalType));
    append(out, intToText(s.maxIterations));
    append(out, std::string(1, p.renderMethodKey));
    if (p.renderMethodKey == 'G') {
        append(out, intToText(p.resumeY));
    } else if (p.renderMethodKey == '1' || p.renderMethodKey == 'B') {
        append(out, intToText(p.resumeX));
        append(out, intToText(p.resumeY));
    }
    for (double v : {s.param1, s.param2, s.viewLeft, s.viewRight, s.viewTop, s.viewBottom})
        append(out, realToText(v));
    append(out, intToText(s.insideMethod));
    append(out, intToText(s.insideFillColor));
    append(out, intToText(s.outsideMethod));
    append(out, intToText(s.outsideFillColor));
    append(out, flagToText(s.outsideDecomposition));
    if (s.outsideDecomposition) append(out, intToText(s.outsideDecompDivision));
    append(out, flagToText(s.biomorph));
    append(out, flagToText(p.fullView));
    if (deep != nullptr && (deep->maxIterations > 0 ||
                            !(*deep == deepViewOfWindow(s.viewLeft, s.viewRight, s.viewTop,
                                                        s.viewBottom, deep->maxIterations)))) {
        append(out, kDeepMarker);
        append(out, "centre-re=" + deep->centreRe);
        append(out, "centre-im=" + deep->centreIm);
        append(out, "width=" + deep->width);
        append(out, "iterations=" + intToText(static_cast<long>(deep->maxIterations)));
    }
    return out;
}

namespace {

// The extension lines after the marker: each key once, in any order; the first line that
// is no "key=value" ends them.
std::optional<DeepView> readDeepLines(LineReader& in, std::string& why) {
    DeepView view;
    bool re = false, im = false, width = false;
    constexpr std::size_t kKeyRoom = 16;
    for (int i = 0; i < 8; ++i) {
        auto line = in.next(kMaxDeepTextLength + kKeyRoom);
        if (!line) break;
        if (in.cut()) {
            why = "a line of more than " + std::to_string(kMaxDeepTextLength) + " characters";
            return std::nullopt;
        }
        const auto eq = line->find('=');
        if (eq == std::string::npos) break;
        const std::string key = line->substr(0, eq), value = line->substr(eq + 1);
        if (key == "centre-re") {
            view.centreRe = value, re = true;
        } else if (key == "centre-im") {
            view.centreIm = value, im = true;
        } else if (key == "width") {
            view.width = value, width = true;
        } else if (key == "iterations") {
            const auto n = parseWhole(value);
            if (!n || *n < 0 || *n > kMaxDeepIterations) {
                why = "iterations=" + value.substr(0, 20) + " is no limit from 0 to 2147483647";
                return std::nullopt;
            }
            view.maxIterations = *n;
        }
    }
    if (!re || !im || !width) {
        why = "the deep window lacks its centre or width";
        return std::nullopt;
    }
    if (auto refused = checkDeepView(view)) {
        why = *refused;
        return std::nullopt;
    }
    return view;
}

}  // namespace

int readParameters(std::span<const uint8_t> bytes, const StoredParams& p, DeepView* deep,
                   bool* deepRead, std::string* deepNote) {
    if (deepRead) *deepRead = false;
    FractalSettings& s = p.settings;
    LineReader in(bytes);
    // Each step reads one line and stores it; the first missing line ends the load.
    auto intField = [&in](int16_t& field) {
        auto line = in.next();
        if (line) field = textToInt(*line);
        return line.has_value();
    };
    auto realField = [&in](double& field) {
        auto line = in.next(kRealLineLimit);
        if (line) field = textToReal(*line);
        return line.has_value();
    };
    auto flagField = [&in](bool& field) {
        auto line = in.next();
        if (line) field = textToFlag(*line);
        return line.has_value();
    };

    if (!intField(s.fractalType) || !intField(s.maxIterations)) return in.lines();
    auto method = in.next();
    if (!method) return in.lines();
    // An empty line has no character; a blank stands for it (it selects no pass method).
    p.renderMethodKey = method->empty() ? ' ' : (*method)[0];
    if (p.renderMethodKey == 'G') {
        if (!intField(p.resumeY)) return in.lines();
    } else if (p.renderMethodKey == '1' || p.renderMethodKey == 'B') {
        if (!intField(p.resumeX) || !intField(p.resumeY)) return in.lines();
    }
    for (double* field :
         {&s.param1, &s.param2, &s.viewLeft, &s.viewRight, &s.viewTop, &s.viewBottom})
        if (!realField(*field)) return in.lines();
    if (!intField(s.insideMethod) || !intField(s.insideFillColor) || !intField(s.outsideMethod) ||
        !intField(s.outsideFillColor) || !flagField(s.outsideDecomposition))
        return in.lines();
    if (s.outsideDecomposition) {
        auto line = in.next();
        if (!line) return in.lines();
        // The sector tables hold 255 divisions at most and 0 would divide by zero.
        s.outsideDecompDivision = clampDecompDivision(textToLong(*line));
    }
    if (!flagField(s.biomorph)) return in.lines();
    if (!flagField(p.fullView) || deep == nullptr) return in.lines();
    // A reader of the lines above stops here; the extension follows only after them.
    auto marker = in.next();
    if (!marker || *marker != kDeepMarker) return in.lines() - (marker ? 1 : 0);
    std::string why;
    if (auto view = readDeepLines(in, why)) {
        *deep = *view;
        if (deepRead) *deepRead = true;
    } else if (deepNote) {
        *deepNote = "deep window ignored: " + why;
    }
    return in.lines();
}

}  // namespace vesper
