// FractalSettings: the one record that says what picture is drawn, and the per-type
// defaults applied when the user picks a fractal type in the menu.
#pragma once
#include <cstdint>

namespace vesper {

struct FractalSettings {
    int16_t fractalType = 1;              // 1..9, place in the Fractal menu
    double param1 = 0;                    // "First Parameter"
    double param2 = 0;                    // "Second Parameter"
    double viewLeft = -2;                 // plane x of column 0
    double viewRight = 2;                 // plane x of the last column
    double viewTop = -2;                  // plane y of row 0
    double viewBottom = 2;                // plane y of the last row
    int16_t maxIterations = 80;           // iteration limit per point
    int16_t outsideMethod = 1;            // 1..6, Waves .. Fill with color
    int16_t outsideFillColor = 2;         // colour of outside method 6
    bool outsideDecomposition = false;    // outside angle decomposition
    int16_t outsideDecompDivision = 128;  // sectors of the outside decomposition, 1..255
    bool biomorph = false;                // biomorph marking
    int16_t insideMethod = 5;             // 1..7, Decomposition- .. Epsilon Star Cross
    int16_t insideFillColor = 0;          // colour of inside method 5
    int16_t insideDecompDivision = 128;   // sectors of inside method 1, 1..255
    int16_t videoModeIndex = 0;           // 1..7 of the video mode table, 0 none
};

// Rewrites colouring, window and (for some types) parameters for fractalType.
void applyTypeDefaults(FractalSettings& s);

// Decomposition divisions outside 1..255 would overrun the sector tables or divide by
// zero; typed or loaded values are brought to the nearest end of the range.
int16_t clampDecompDivision(long value);

}  // namespace vesper
