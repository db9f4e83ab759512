// The remembered colours of the menu screen's backdrop: the text-mode render stores
// them, the menus repaint from them whatever a closed box covered.
#pragma once
#include <array>
#include <cstdint>

#include "platform/video.h"

namespace vesper {

struct BackdropCells {
    struct Pair {
        uint8_t fg = 0;
        uint8_t bg = 0;
    };
    // Columns 1..80, rows 2..50 (1-based, as on the text screen); black at start.
    std::array<Pair, 80 * 49> pairs{};

    Pair& at(int column, int row) {
        return pairs[static_cast<std::size_t>((row - 2) * 80 + (column - 1))];
    }
    const Pair& at(int column, int row) const {
        return pairs[static_cast<std::size_t>((row - 2) * 80 + (column - 1))];
    }
    static bool inRange(int column, int row) {
        return column >= 1 && column <= 80 && row >= 2 && row <= 50;
    }
};

// The two cell painters shared by the menus, the entry box and the file browser.
//
// fillCells writes `ch` into every cell of columns x1..x2, rows y1..y2, column by
// column, leaving out the screen's bottom-right cell (column 80, row textRows) so the
// console never scrolls. The upper half block 223 takes each cell's colours from the
// backdrop (so filling with it repaints what a box covered); any other character takes
// the current text colours. Cells off the screen are skipped.
void fillCells(Video& video, const BackdropCells& backdrop, int textRows, int x1, int y1, int x2,
               int y2, uint8_t ch);

// Double-line frame in the current text colours; the inside is left alone.
void drawFrame(Video& video, int x1, int y1, int x2, int y2);

}  // namespace vesper
