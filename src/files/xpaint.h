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

// One run of a picture as the reader draws it: column x, rows y0..y1 (inclusive), already
// cut to the screen.
struct XPaintRun {
    int x;
    int y0;
    int y1;
    uint8_t colour;  // as stored; the display brings it into the mode's range
};

// The pixel data of a picture (the bytes after its header and palette) as runs on a
// width x height screen. Only whole pairs count; a run of length 0, a run below the last
// row and everything after the last column are skipped, so each call of `draw` covers at
// least one pixel of the screen and a column never gets more than `height` pixels.
// Returns the number of pairs read.
template <typename Draw>
std::size_t decodeXPaintRuns(std::span<const uint8_t> runs, int width, int height, Draw&& draw) {
    constexpr uint8_t kColumnEnd = 255;
    int x = 0;
    int y = 0;
    std::size_t pos = 0;
    for (; pos + 2 <= runs.size() && x < width; pos += 2) {
        const uint8_t colour = runs[pos];
        const int length = runs[pos + 1];
        if (length == kColumnEnd) {
            ++x;
            y = 0;
            continue;
        }
        if (length == 0 || y >= height) continue;
        const int last = y + length - 1 < height ? y + length - 1 : height - 1;
        draw(XPaintRun{x, y, last, colour});
        y += length;
    }
    return pos / 2;
}

// Sets the picture's mode (its result is returned: 0 when the adapter cannot show it,
// and then nothing else is done), loads its palette and draws its runs, stopping at
// the end of the complete data or once the columns pass the screen's right edge.
// Precondition: isXPaint(bytes).
int showXPaint(std::span<const uint8_t> bytes, Video& video);

}  // namespace vesper
