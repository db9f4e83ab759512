// Screen shots: what the screen shows as RGB, as an indexed PNG of a graphics screen, and
// a text screen as UTF-8 text beside its picture.
#include "platform/screenshot.h"

#include <algorithm>
#include <fstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cp437.h"
#include "platform/pngio.h"
#include "platform/vgaglyphs.h"

namespace vesper {

namespace {

// 6-bit register value to 8 bits, rounded.
uint32_t to8(uint32_t v) { return (v * 255 + 31) / 63; }

// Red sits in the low byte of a ColourValue and blue in the third, so the order is turned round
// here: 0x00003F becomes 0xFF0000. Each mask keeps the six bits to8 expects, which maps 63 to 255.
uint32_t toRgb8(ColourValue v) {
    return (to8(v & 63) << 16) | (to8((v >> 8) & 63) << 8) | to8((v >> 16) & 63);
}

// There is no four-byte form, so cp must not exceed 0xFFFF; code page 437 characters all lie below
// that. U+2588, for example, takes the last branch and becomes E2 96 88.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// The window backend's toCp437 searches this mapping backwards for codes from 128 up, so a change
// here also changes which typed characters it accepts.
char32_t cp437ToUnicode(uint8_t code) { return kCp437ToUnicode[code]; }

uint32_t shownColour(ColourValue value) { return toRgb8(value); }

RgbImage renderScreen(const Video& video) {
    RgbImage img;
    if (video.isGraphics()) {
        img.width = video.width();
        img.height = video.height();
        // Converting the palette once leaves one lookup per pixel. Indices are bytes, so 256
        // entries cover any of them, even those beyond the mode's own colours.
        std::array<uint32_t, 256> shown;
        for (std::size_t i = 0; i < 256; ++i) shown[i] = toRgb8(video.palette()[i]);
        img.pixels.resize(video.pixels().size());
        for (std::size_t i = 0; i < img.pixels.size(); ++i)
            img.pixels[i] = shown[video.pixels()[i]];
        return img;
    }
    const int rows = video.textRows();
    // Both usual heights give 400 lines: 25 rows of 16 or 50 rows of 8.
    const int cellH = rows > 25 ? 8 : 16;
    img.width = 80 * 8;
    img.height = rows * cellH;
    img.pixels.assign(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height),
                      0);
    const auto& colours = textColours();
    for (int y = 1; y <= rows; ++y) {
        for (int x = 1; x <= 80; ++x) {
            const TextCell& c = video.cell(x, y);
            // The background keeps three bits, so it comes from the first eight colours only.
            uint32_t fg = toRgb8(colours[c.fg & 15]), bg = toRgb8(colours[c.bg & 7]);
            for (int r = 0; r < cellH; ++r) {
                uint8_t bits = cellH == 16 ? kVgaGlyphs8x16[c.ch][r] : kVgaGlyphs8x8[c.ch][r];
                uint32_t* out = &img.pixels[static_cast<std::size_t>(
                    ((y - 1) * cellH + r) * img.width + (x - 1) * 8)];
                // The highest bit of a glyph byte is its leftmost pixel.
                for (int b = 0; b < 8; ++b) out[b] = (bits & (0x80 >> b)) ? fg : bg;
            }
        }
    }
    return img;
}

std::string textScreenUtf8(const Video& video) {
    std::string out;
    for (int y = 1; y <= video.textRows(); ++y) {
        for (int x = 1; x <= 80; ++x) appendUtf8(out, cp437ToUnicode(video.cell(x, y).ch));
        out += '\n';
    }
    return out;
}

namespace {

// The largest of n indices, 16 at a time where the processor has the instructions: a
// poster's pixels are read through once more before they are written.
uint8_t largestIndex(const uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    uint8_t largest = 0;
#if defined(__SSE2__)
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    // Only whole blocks of 32 are read here, with loads that need no alignment; of 100 indices, 96
    // go this way and the last 4 through the plain loop below.
    for (; i + 32 <= n; i += 32) {
        a = _mm_max_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        b = _mm_max_epu8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
    }
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_max_epu8(a, b));
    for (uint8_t lane : lanes) largest = std::max(largest, lane);
#endif
    // Without SSE2 this loop does all the work. An empty buffer gives 0.
    for (; i < n; ++i) largest = std::max(largest, p[i]);
    return largest;
}

// Every index a pixel uses gets its entry: normally the mode's colours, all 256 when a
// restored rectangle brought in higher indices.
std::vector<uint32_t> shotPalette(const Video& video) {
    const uint8_t largest = largestIndex(video.pixels().data(), video.pixels().size());
    // The writer refuses an index outside the palette. In a 16-colour mode, a largest index of 15
    // gives 16 entries and a 4-bit file, while 16 gives 256 entries and an 8-bit file.
    const int entries = largest >= video.numColors() ? 256 : video.numColors();
    std::vector<uint32_t> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back(toRgb8(video.palette()[static_cast<std::size_t>(i)]));
    return palette;
}

}  // namespace

bool writeGraphicsPng(const Video& video, const std::string& path, std::string* error, int threads,
                      const PngThreads& lent) {
    return writeIndexedPng(path, video.width(), video.height(), video.pixels().data(),
                           shotPalette(video), error, threads, lent);
}

bool encodeGraphicsPng(const Video& video, std::vector<uint8_t>& out, std::string* error) {
    return encodeIndexedPng(video.width(), video.height(), video.pixels().data(),
                            shotPalette(video), out, error);
}

// The text goes first: if it fails no picture is attempted, but if the picture fails the text file
// stays.
bool writeShot(const Video& video, const std::string& base, std::string* error) {
    if (video.isGraphics()) return writeGraphicsPng(video, base + ".png", error);
    const std::string textPath = base + ".txt";
    {
        std::ofstream out(textPath, std::ios::binary | std::ios::trunc);
        out << textScreenUtf8(video);
        // Closing flushes the buffer, so the test below also catches a write that fails only then,
        // as on a full disk, besides a failed open.
        out.close();
        if (!out) {
            if (error) *error = textPath + ": cannot write";
            return false;
        }
    }
    RgbImage img = renderScreen(video);
    return writeRgbPng(base + ".png", img.width, img.height, img.pixels, error);
}

}  // namespace vesper
