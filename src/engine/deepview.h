// A window held in high precision: the centre and the width as decimal strings of any
// length (the width may be in exponent form, "1e-300"), and an iteration limit past 16 bits.
#pragma once
#include <cstdint>
#include <string>
namespace vesper {
struct DeepView {
    std::string centreRe = "0";
    std::string centreIm = "0";
    std::string width = "4";
    int64_t maxIterations = 0;  // 0: the settings' own limit; otherwise 1 .. 2^31-1
};
enum class DeepMethod { Perturbation, Direct };
}  // namespace vesper
