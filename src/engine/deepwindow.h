// Arithmetic on windows held in high precision: checking the decimal texts of a DeepView,
// deriving one exactly from a window of doubles, the nearest doubles of a deep window's
// edges, and the zooms computed in MPFR at a precision that follows the depth.
//
// A deep window has square pixels: on a screen whose largest column and row are sw and sh
// its height is W * sh / sw, and pixel (c, r) stands for (left + c * W / sw, top + r * W / sw).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/deepview.h"

namespace vesper {

inline bool operator==(const DeepView& a, const DeepView& b) {
    return a.centreRe == b.centreRe && a.centreIm == b.centreIm && a.width == b.width &&
           a.maxIterations == b.maxIterations;
}

// Bounds that keep hostile texts cheap: the characters of one number, the narrowest width
// (1e-100000) and the largest size of a centre or a width (1e300, still a double).
inline constexpr std::size_t kMaxDeepTextLength = 200000;
inline constexpr long kDeepestWidthExponent = -100000;
inline constexpr long kLargestExponent = 300;
inline constexpr int64_t kMaxDeepIterations = 2147483647;

// Why `text` is no decimal number ([sign] digits [. digits] [e|E [sign] digits], at most
// kMaxDeepTextLength characters), or nullopt when it is one.
std::optional<std::string> checkDecimal(std::string_view text);

// Why the view cannot be worked with, or nullopt: three decimal numbers, a width above 0
// within 1e-100000 .. 1e300, a centre smaller than 1e300, a limit within 0 .. 2^31-1.
std::optional<std::string> checkDeepView(const DeepView& view);

// The exact decimal expansion of a double, in exponent form when it is very large or small
// ("-0.5", "1.5e-300"); a value that is not finite gives "0".
std::string exactDecimal(double value);

// The nearest double of a decimal number (0 for a text that is none).
double nearestDouble(std::string_view decimal);

// The window of four doubles as a deep window, exactly: centre ((left + right) / 2,
// (top + bottom) / 2), width right - left. The height of the doubles is not kept.
DeepView deepViewOfWindow(double left, double right, double top, double bottom,
                          int64_t maxIterations = 0);

struct PlaneEdges {
    double left = 0, right = 0, top = 0, bottom = 0;
};

// left = RE - W/2, right = RE + W/2, top = IM - Hh/2, bottom = IM + Hh/2 with
// Hh = W * sh / sw, each computed exactly from the decimal texts and rounded once to the
// nearest double. The view must pass checkDeepView.
PlaneEdges nearestEdges(const DeepView& view, int32_t screenWidth, int32_t screenHeight);

// The part of the window under the screen rectangle with corners (x1, y1) and (x2, y2):
// its centre, and the width (x2 - x1) * W / sw. The limit is kept.
DeepView deepZoomToRectangle(const DeepView& view, int32_t screenWidth, int32_t screenHeight,
                             int x1, int y1, int x2, int y2);

// The window enlarged `factor` times (below 1: shrunk) about pixel (x, y): the point under
// it becomes the centre when `centre` is set, and otherwise stays under the pixel.
DeepView deepZoomAbout(const DeepView& view, int32_t screenWidth, int32_t screenHeight, int x,
                       int y, double factor, bool centre);

}  // namespace vesper
