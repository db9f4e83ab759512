// The displayed palette as a table, and a table made the displayed palette, as the
// picture file needs them.
#pragma once
#include "platform/video.h"

namespace vesper {

// Entries 0..n-1 hold the colours now displayed; the rest are 0.
PaletteTable readPaletteTable(const Video& video);
// VGA loads all 256 registers at once; other adapters convert through remap-all.
void loadPaletteTable(Video& video, const PaletteTable& table);

}  // namespace vesper
