// Decimal text to double, correctly rounded, for callers that have checked the text's
// form themselves and want all of it read. std::from_chars where the C++ library has it
// for doubles; the WebAssembly build's library does not, and reads it with strtod there
// (correctly rounded as well, in the "C" locale that build always has). The strtod way is
// compiled everywhere, so that the native tests hold it to from_chars's answers.
#pragma once
#include <cassert>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vesper {

// decimalToDouble by strtod: what from_chars accepts, and nothing more (strtod also takes
// leading white space, a plus sign, hexadecimal numbers and exponents in fixed text, and
// wants none in scientific text). Not for std::chars_format::hex.
inline bool decimalToDoubleByStrtod(std::string_view text, std::chars_format format,
                                    double& value) {
    assert(format != std::chars_format::hex);
    const std::string copy(text);
    if (copy.empty() || std::isspace(static_cast<unsigned char>(copy[0])) || copy[0] == '+')
        return false;
    // Neither a hexadecimal number nor an exponent where the format allows none.
    const bool exponent = copy.find_first_of("eE") != std::string::npos;
    if (copy.find_first_of("xXpP") != std::string::npos) return false;
    if (exponent && format == std::chars_format::fixed) return false;
    const bool named = copy.find_first_of("iInN") != std::string::npos;  // inf, nan
    if (!exponent && !named && format == std::chars_format::scientific) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return false;
    if (std::isinf(v) && copy.find_first_of("iI") == std::string::npos) return false;
    if (v == 0 && copy.find_first_of("123456789") < copy.find_first_of("eE")) return false;
    value = v;
    return true;
}

// False when the text is not one number in `format` from end to end, or is out of the
// range of doubles (too large, or too small to be anything but zero).
inline bool decimalToDouble(std::string_view text, std::chars_format format, double& value) {
#if defined(__EMSCRIPTEN__)
    return decimalToDoubleByStrtod(text, format, value);
#else
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    return ec == std::errc() && end == text.data() + text.size();
#endif
}

}  // namespace vesper
