// A copy of the screen that a predictor plots on by the rules of plotPixel (a resume
// leaves coloured pixels alone, a symmetric picture gets its mirror image), so that it
// takes the decisions the pass will take once the colours are known. It keeps what the
// screen would hold: a colour out of the mode's range is stored as the video stores it.
// Internal to the render library.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "render/context.h"

namespace vesper {

class ShadowScreen {
public:
    explicit ShadowScreen(const RenderContext& ctx)
        : pixels_(ctx.video.pixels()),
          columns_(ctx.video.width()),
          rows_(ctx.video.height()),
          numColors_(ctx.video.numColors()),
          fresh_(ctx.fresh),
          kind_(ctx.mirrors() ? ctx.symmetryKind : 0),
          axisColumn_(ctx.axisColumn),
          axisRow_(ctx.axisRow) {}

    // The pixels, row by row, for reads that stay on the screen.
    const uint8_t* data() const { return pixels_.data(); }
    int get(int x, int y) const { return onScreen(x, y) ? pixels_[index(x, y)] : -1; }
    void plot(int x, int y, int colour) {
        if (!fresh_ && get(x, y) != 0) return;
        const auto c = static_cast<uint8_t>(stored(colour));
        set(x, y, c);
        switch (kind_) {
            case -1:
                set(axisColumn_ + std::abs(axisColumn_ - x), y, c);
                break;
            case -2:
                set(x, axisRow_ + std::abs(axisRow_ - y), c);
                break;
            case -3:
                set(2 * axisColumn_ - x, 2 * axisRow_ - y, c);
                break;
            default:
                break;
        }
    }
    void fill(int x1, int y1, int x2, int y2, int colour) {
        if (fresh_ && kind_ == 0) {
            // Nothing to test and nothing to mirror: the part on the screen, row by row.
            x1 = std::max(x1, 0);
            x2 = std::min(x2, columns_ - 1);
            if (x1 > x2) return;
            const auto c = static_cast<uint8_t>(stored(colour));
            for (int y = std::max(y1, 0); y <= std::min(y2, rows_ - 1); ++y)
                std::fill_n(&pixels_[index(x1, y)], x2 - x1 + 1, c);
            return;
        }
        for (int x = x1; x <= x2; ++x)
            for (int y = y1; y <= y2; ++y) plot(x, y, colour);
    }
    // A pixel known to lie on the screen.
    int at(int x, int y) const { return pixels_[index(x, y)]; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    bool onScreen(int x, int y) const { return x >= 0 && y >= 0 && x < columns_ && y < rows_; }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(x);
    }
    void set(int x, int y, uint8_t c) {
        if (onScreen(x, y)) pixels_[index(x, y)] = c;
    }
    int stored(int colour) const { return Video::storedColour(colour, numColors_); }

    std::vector<uint8_t> pixels_;
    int columns_;
    int rows_;
    int numColors_;
    bool fresh_;
    int kind_;
    int axisColumn_;
    int axisRow_;
};

}  // namespace vesper
