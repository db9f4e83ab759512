// Bitmap glyphs of the text screen, indexed by code-page-437 code; one byte per row,
// the most significant bit is the leftmost pixel. The tables are generated at build time.
#pragma once
#include <cstdint>

namespace vesper {

extern const uint8_t kVgaGlyphs8x16[256][16];  // 25-row screens
extern const uint8_t kVgaGlyphs8x8[256][8];    // 43- and 50-row screens

}  // namespace vesper
