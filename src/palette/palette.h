// The displayed palette: reading it into a table, loading a table in one operation,
// and palette cycling, which rotates a picture's colours without touching its pixels.
#pragma once
#include <cstdint>

#include "platform/pc.h"
#include "platform/video.h"

namespace vesper {

// Fills entries 0..numColors-1 with the colours now displayed; the display looks the
// same afterwards. Entries from numColors on are not written.
void readPalette(Video& video, PaletteTable& table);

// Makes the table the displayed palette. A VGA takes all 256 DAC registers in one block
// load (registers beyond the mode's colours keep what they show); other adapters go
// through remap-all-palette, which turns the values into what they can show.
void setPalette(Video& video, const PaletteTable& table);

// Rotates entries 1..numColors-1 by one place; entry 0 (the background) stays. Forward
// moves every colour to the next lower index, the colour of index 1 wrapping to the top.
void rotatePalette(PaletteTable& table, int numColors, bool forward);

// Replaces entries 1..numColors-1 with a walk along the edges of the colour cube,
// starting at black. The generator is seeded from the host's clock on every call.
void randomPalette(Host& host, int numColors, PaletteTable& table);

// Turns the colours until a key other than Space (reverse) or Enter (random palette)
// arrives, then shows the palette from before and drains the keyboard. lastKey holds
// the stopping key upper-cased, or the last drained key as read.
void cyclePalette(Pc& pc, uint8_t& lastKey);

}  // namespace vesper
