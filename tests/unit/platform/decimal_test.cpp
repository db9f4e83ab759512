// Reading decimal numbers: the strtod way the WebAssembly build takes must give
// from_chars's answer, accepted or not and the same double, bit for bit.
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace vesper {
namespace {

std::string zeros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }

// The text as a C++ literal would show it (control characters as \xNN), cut short.
std::string shown(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, 60)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            out += c;
        } else {
            static const char* const hex = "0123456789abcdef";
            out += std::string("\\x") + hex[u >> 4] + hex[u & 15];
        }
    }
    return out;
}

TEST(Decimal, StrtodWayAgreesWithFromChars) {
    const std::string cases[] = {
        // plain forms and signs
        "0", "-0", "1", "-1.5", "3.14159", ".5", "5.", "-.5", "007", "-", ".", "", "+1", "--1",
        "-+1", "+-1", "- 1",
        // exponent forms
        "1e5", "1E5", "1e+05", "1e-5", "-2.5E-3", "1e", "1e+", "1e-", "e5", ".e5", "1e5.5", "1ee5",
        "0e999999", "0.0e-999999", "1e0000000000000000000000000000000000000002",
        // below the smallest double: subnormals, and what can only be zero
        "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-320",
        "-1e-320", "2.2250738585072011e-308", "2.2250738585072014e-308", "1e-400", "-1e-400",
        "0.00001e-320", "0." + zeros(322) + "5", "0." + zeros(330) + "1", "-0." + zeros(330) + "1",
        "0." + zeros(400),
        // above the largest
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e309",
        "-1e309", "1" + zeros(308), "1" + zeros(309), "-1" + zeros(309) + ".5",
        // long mantissas: exact halves and a digit past them decide the rounding
        "0.1000000000000000055511151231257827021181583404541015625", "9007199254740993",
        "9007199254740993." + zeros(40) + "1", "9007199254740995", "1." + std::string(800, '9'),
        "0." + std::string(600, '3') + "e2", "2.2250738585072012e-308",
        // junk before and after
        " 1", "\t1", "\n1", "\v1", "\f1", "\r1", "1 ", "1\t", "1x", "1,5", "1.5.5", "0x10", "0X1p3",
        "1p3", "x1", "1e5x", "one", std::string("1\0", 2),
        std::string("\0"
                    "1",
                    2),
        // named values
        "inf", "-inf", "INF", "infinity", "Infinity", "nan", "-nan", "NaN", "nan(1)", "infx", "in",
        "na"};
    for (const std::chars_format format :
         {std::chars_format::general, std::chars_format::fixed, std::chars_format::scientific}) {
        for (const std::string& text : cases) {
            const double sentinel = -12345.678;
            double expected = sentinel;
            const auto [end, ec] =
                std::from_chars(text.data(), text.data() + text.size(), expected, format);
            const bool wanted = ec == std::errc() && end == text.data() + text.size();
            double got = sentinel;
            const bool taken = decimalToDoubleByStrtod(text, format, got);
            SCOPED_TRACE("\"" + shown(text) + "\" format " +
                         std::to_string(static_cast<int>(format)));
            EXPECT_EQ(taken, wanted);
            if (taken != wanted) continue;
            if (!wanted) {
                EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(sentinel));
            } else if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected));
            }
        }
    }
}

}  // namespace
}  // namespace vesper
