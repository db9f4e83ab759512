// The X-Paint picture file (.XPT): "XP30", the graphics mode number, n palette triples
// (red, green, blue, 0..63 each) and then the screen column by column, each column as
// runs of (colour, length 1..128) ended by the pair 255, 255. No sizes are stored: the
// mode says them.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/video.h"

namespace vesper {

// A legitimate picture of the largest mode takes well under a megabyte; more than this
// is never read, so a hostile file costs bounded memory and time.
inline constexpr std::size_t kXPaintReadLimit = 4u << 20;

// Modes a picture can be drawn in.
bool isGraphicsModeNumber(int mode);

// The screen as a picture file, with `palette` (entries 0..n-1) as its colours.
std::vector<uint8_t> encodeXPaint(const Video& video, const PaletteTable& palette);

// A file is taken as a picture when it starts with "XP30" and names a graphics mode;
// anything else is treated as if there were no picture at all.
bool isXPaint(std::span<const uint8_t> bytes);

// Sets the picture's mode (its result is returned: 0 when the adapter cannot show it,
// and then nothing else is done), loads its palette and draws its runs, stopping at
// the end of the complete data or once the columns pass the screen's right edge.
// Precondition: isXPaint(bytes).
int showXPaint(std::span<const uint8_t> bytes, Video& video);

}  // namespace vesper
