/*
 * Paints boxes on the text screen cell by cell, testing each cell against the screen's bounds, so
 * a box may hang over an edge.
 */
#include "platform/backdrop.h"

namespace vesper {

namespace {
constexpr uint8_t kUpperHalfBlock = 223;

bool onScreen(const Video& video, int x, int y) {
    return x >= 1 && x <= 80 && y >= 1 && y <= video.textRows();
}
}  // namespace

void fillCells(Video& video, const BackdropCells& backdrop, int textRows, int x1, int y1, int x2,
               int y2, uint8_t ch) {
    for (int x = x1; x <= x2; ++x) {
        for (int y = y1; y <= y2; ++y) {
            // The corner comes from the caller's textRows but clipping uses video.textRows(), so
            // the two must agree to keep it unwritten.
            if (x == 80 && y == textRows) continue;
            if (!onScreen(video, x, y)) continue;
            // Row 1 has no stored pair: at(1, 1) would index (1 - 2) * 80 + 0 = -80.
            if (ch == kUpperHalfBlock && BackdropCells::inRange(x, y)) {
                const BackdropCells::Pair& pair = backdrop.at(x, y);
                video.putCell(x, y, ch, pair.fg, pair.bg);
            } else {
                video.putCell(x, y, ch, static_cast<uint8_t>(video.textFg()),
                              static_cast<uint8_t>(video.textBg()));
            }
        }
    }
}

void drawFrame(Video& video, int x1, int y1, int x2, int y2) {
    const auto fg = static_cast<uint8_t>(video.textFg());
    const auto bg = static_cast<uint8_t>(video.textBg());
    auto put = [&](int x, int y, uint8_t ch) {
        if (onScreen(video, x, y)) video.putCell(x, y, ch, fg, bg);
    };
    put(x1, y1, 201);
    // Between adjacent corners, say x1 = 5 and x2 = 6, this runs from 6 to 5 and draws nothing.
    for (int x = x1 + 1; x <= x2 - 1; ++x) put(x, y1, 205);
    put(x2, y1, 187);
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        put(x1, y, 186);
        put(x2, y, 186);
    }
    put(x1, y2, 200);
    for (int x = x1 + 1; x <= x2 - 1; ++x) put(x, y2, 205);
    put(x2, y2, 188);
}

}  // namespace vesper
