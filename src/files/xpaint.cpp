// X-Paint picture writer and reader.
#include "files/xpaint.h"

#include <algorithm>

#include "palette/palette.h"

namespace vesper {

namespace {
constexpr uint8_t kSignature[4] = {'X', 'P', '3', '0'};
// Kept below 255, so a pair whose second byte is 255 can only be a column end, even when a run's
// colour is 255.
constexpr int kLongestRun = 128;
constexpr uint8_t kColumnEnd = 255;
}  // namespace

bool isGraphicsModeNumber(int mode) {
    switch (mode) {
        case 4:
        case 8:
        case 13:
        case 14:
        case 16:
        case 18:
        case 19:
            return true;
        default:
            return false;
    }
}

std::vector<uint8_t> encodeXPaint(const Video& video, const PaletteTable& palette) {
    const int w = video.width();
    const int h = video.height();
    const int n = video.numColors();
    std::vector<uint8_t> out(kSignature, kSignature + 4);
    out.push_back(static_cast<uint8_t>(video.mode()));
    // The count is not stored; the reader takes it from the mode, so with 16 colours the pixel
    // pairs start at byte 5 + 3 * 16 = 53.
    for (int i = 0; i < n && i < 256; ++i) {
        ColourValue v = palette[static_cast<std::size_t>(i)];
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
    }
    for (int x = 0; x < w; ++x) {
        int y = 0;
        while (y < h) {
            int c = video.getPixel(x, y);
            int length = 1;
            // A longer stretch is split: 200 rows of colour 7 become the pairs 7, 128 and 7, 72,
            // then the column end.
            while (y + length < h && length < kLongestRun && video.getPixel(x, y + length) == c)
                ++length;
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(length));
            y += length;
        }
        out.push_back(kColumnEnd);
        out.push_back(kColumnEnd);
    }
    return out;
}

bool isXPaint(std::span<const uint8_t> bytes) {
    // The size test comes first, so the signature and mode bytes are read only when they exist.
    return bytes.size() >= 5 && std::equal(kSignature, kSignature + 4, bytes.begin()) &&
           isGraphicsModeNumber(bytes[4]);
}

int showXPaint(std::span<const uint8_t> bytes, Video& video) {
    if (bytes.size() > kXPaintReadLimit) bytes = bytes.first(kXPaintReadLimit);
    // The mode is set first because the colour count, the starting palette and the screen size
    // read below all depend on it.
    int ok = video.setVideoMode(bytes[4]);
    if (ok == 0) return 0;
    std::size_t pos = 5;

    // Palette: complete triples only; entries the file does not reach keep the mode's
    // own colours. A DAC register has six bits, so higher bits are dropped.
    const int n = video.numColors();
    PaletteTable table = video.palette();
    bool complete = true;
    for (int i = 0; i < n; ++i) {
        if (pos + 3 > bytes.size()) {
            complete = false;
            break;
        }
        ColourValue r = bytes[pos] & 63u, g = bytes[pos + 1] & 63u, b = bytes[pos + 2] & 63u;
        // Red lies in the low byte: the triple 63, 0, 1 gives 63 + 65536 = 65599.
        table[static_cast<std::size_t>(i)] = r + 256 * g + 65536 * b;
        pos += 3;
    }
    setPalette(video, table);
    // A cut palette leaves at most two bytes, so no pixel data can follow; the colours read so far
    // are already set.
    if (!complete) return ok;

    // One line per run rather than one pixel at a time.
    video.setWriteMode(WriteMode::Replace);
    decodeXPaintRuns(bytes.subspan(pos), video.width(), video.height(),
                     [&video](const XPaintRun& run) {
                         video.setColor(run.colour);
                         video.moveTo(run.x, run.y0);
                         video.lineTo(run.x, run.y1);
                     });
    return ok;
}

}  // namespace vesper
