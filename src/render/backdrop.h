// The remembered colours of the menu screen's backdrop: the text-mode render stores
// them, the menus repaint from them whatever a closed box covered.
#pragma once
#include <array>
#include <cstdint>

namespace vesper {

struct BackdropCells {
    struct Pair {
        uint8_t fg = 0;
        uint8_t bg = 0;
    };
    // Columns 1..80, rows 2..50 (1-based, as on the text screen); black at start.
    std::array<Pair, 80 * 49> pairs{};

    Pair& at(int column, int row) { return pairs[static_cast<std::size_t>((row - 2) * 80 + (column - 1))]; }
    const Pair& at(int column, int row) const {
        return pairs[static_cast<std::size_t>((row - 2) * 80 + (column - 1))];
    }
    static bool inRange(int column, int row) { return column >= 1 && column <= 80 && row >= 2 && row <= 50; }
};

}  // namespace vesper
