#include <cmath>
#include <string>

#include "render/render.h"

namespace vesper {

std::string elapsedText(double seconds) {
    // Rounded to whole seconds, halves away from zero; a NaN or absurd total shows 0.
    long t = 0;
    if (std::isfinite(seconds) && seconds >= 0 && seconds < 2.0e9) t = std::lround(seconds);
    return std::to_string(t / 60) + "." + std::to_string(t % 60);
}

}  // namespace vesper
