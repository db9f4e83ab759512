/*
 * Copies the displayed palette out into a table and loads a table back, each entry holding red in
 * bits 0..7, green in 8..15 and blue in 16..23.
 */
#include "files/palette_io.h"

namespace vesper {

PaletteTable readPaletteTable(const Video& video) {
    PaletteTable table{};
    const PaletteTable& shown = video.palette();
    for (int i = 0; i < video.numColors() && i < 256; ++i) table[static_cast<std::size_t>(i)] = shown[static_cast<std::size_t>(i)];
    return table;
}

void loadPaletteTable(Video& video, const PaletteTable& table) {
    if (video.adapter() == Adapter::Vga) {
        uint8_t block[768];
        // Entry 255 fills bytes 765..767, so the block is filled exactly.
        for (std::size_t i = 0; i < 256; ++i) {
            block[3 * i] = static_cast<uint8_t>(table[i] & 0xFF);
            block[3 * i + 1] = static_cast<uint8_t>((table[i] >> 8) & 0xFF);
            block[3 * i + 2] = static_cast<uint8_t>((table[i] >> 16) & 0xFF);
        }
        video.loadDacBlock(block);
    } else {
        video.remapAllPalette(table);
    }
}

}  // namespace vesper
