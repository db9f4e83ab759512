// X-Paint reader drawing onto the virtual display. For any bytes the reader sets the
// picture's mode, loads the palette triples the file holds and draws exactly what an
// independent pixel-by-pixel decoding puts on the screen; its runs never leave the
// screen, a column never gets more pixels than the screen is tall, and the work is
// bounded by the file's length and the screen's size, never by what the file claims.
//
// Inputs that do not begin with "XP30" get it put in front, so every input reaches the
// palette and the runs (its first byte is then the mode byte).
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "files/xpaint.h"
#include "fuzz_check.h"
#include "platform/video.h"

using namespace vesper;

namespace {

struct ModeSize {
    int mode, width, height, colours;
};
constexpr ModeSize kModes[] = {{4, 320, 200, 4},   {8, 720, 348, 2},   {13, 320, 200, 16},
                               {14, 640, 200, 16}, {16, 640, 350, 16}, {18, 640, 480, 16},
                               {19, 320, 200, 256}};

const ModeSize* modeSize(int mode) {
    for (const ModeSize& m : kModes)
        if (m.mode == mode) return &m;
    return nullptr;
}

// The display's rule for a colour above the largest index.
uint8_t fitted(int c, int n) { return static_cast<uint8_t>(c <= n - 1 ? c : c % (n - 1) + 1); }

// The screen a picture file describes, decoded one pixel at a time.
std::vector<uint8_t> referencePixels(std::span<const uint8_t> file, const ModeSize& m) {
    std::vector<uint8_t> screen(
        static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height), 0);
    std::size_t pos = 5 + 3 * static_cast<std::size_t>(m.colours);
    if (pos > file.size()) return screen;  // the palette is cut short: nothing is drawn
    long x = 0, y = 0;
    for (; pos + 2 <= file.size() && x < m.width; pos += 2) {
        const int c = file[pos], k = file[pos + 1];
        if (k == 255) {
            ++x;
            y = 0;
            continue;
        }
        for (int j = 0; j < k; ++j)
            if (y + j < m.height)
                screen[static_cast<std::size_t>(y + j) * static_cast<std::size_t>(m.width) +
                       static_cast<std::size_t>(x)] = fitted(c, m.colours);
        y += k;
    }
    return screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> file;
    if (size >= 4 && std::memcmp(data, "XP30", 4) == 0) {
        file.assign(data, data + size);
    } else {
        file = {'X', 'P', '3', '0'};
        file.insert(file.end(), data, data + size);
    }
    if (file.size() > kXPaintReadLimit) file.resize(kXPaintReadLimit);
    const ModeSize* m = file.size() >= 5 ? modeSize(file[4]) : nullptr;
    FUZZ_CHECK(isXPaint(file) == (m != nullptr), "mode byte %d", file.size() >= 5 ? file[4] : -1);
    if (m == nullptr) return 0;

    Video video(m->mode == 8 ? Adapter::Hercules : Adapter::Vga);
    video.setVideoMode(kTextModeColour);
    const PaletteTable before = defaultPalette(video.adapter(), m->mode);
    FUZZ_CHECK(showXPaint(file, video) != 0, "mode %d was not set", m->mode);
    FUZZ_CHECK(video.mode() == m->mode && video.width() == m->width &&
                   video.height() == m->height && video.numColors() == m->colours,
               "mode %d came up as %d, %dx%d, %d colours", m->mode, video.mode(), video.width(),
               video.height(), video.numColors());

    // Palette: complete triples are shown (six bits each), the rest keep the mode's own.
    for (int i = 0; i < m->colours; ++i) {
        const std::size_t at = 5 + 3 * static_cast<std::size_t>(i);
        ColourValue want = before[static_cast<std::size_t>(i)];
        if (video.adapter() == Adapter::Vga && at + 3 <= file.size())
            want = (file[at] & 63u) + 256 * (file[at + 1] & 63u) + 65536 * (file[at + 2] & 63u);
        FUZZ_CHECK(video.palette()[static_cast<std::size_t>(i)] == want, "palette entry %d", i);
    }

    FUZZ_CHECK(video.pixels() == referencePixels(file, *m),
               "the screen differs from the file's pixels");

    // The reader's own runs: on the screen, at most a screen's height per column, and no
    // more work than the file's pairs and the screen's pixels.
    const std::size_t runStart = 5 + 3 * static_cast<std::size_t>(m->colours);
    if (runStart > file.size()) return 0;
    const std::span<const uint8_t> runs = std::span<const uint8_t>(file).subspan(runStart);
    std::vector<int> columnPixels(static_cast<std::size_t>(m->width), 0);
    std::size_t drawn = 0;
    std::size_t calls = 0;
    const std::size_t pairs = decodeXPaintRuns(runs, m->width, m->height, [&](const XPaintRun& r) {
        FUZZ_CHECK(r.x >= 0 && r.x < m->width && r.y0 >= 0 && r.y0 <= r.y1 && r.y1 < m->height,
                   "run at column %d, rows %d..%d, off a %dx%d screen", r.x, r.y0, r.y1, m->width,
                   m->height);
        int& column = columnPixels[static_cast<std::size_t>(r.x)];
        column += r.y1 - r.y0 + 1;
        FUZZ_CHECK(column <= m->height, "column %d drawn %d pixels deep", r.x, column);
        drawn += static_cast<std::size_t>(r.y1 - r.y0 + 1);
        ++calls;
    });
    FUZZ_CHECK(pairs <= runs.size() / 2 && calls <= pairs, "%zu pairs, %zu runs from %zu bytes",
               pairs, calls, runs.size());
    FUZZ_CHECK(drawn <= static_cast<std::size_t>(m->width) * static_cast<std::size_t>(m->height),
               "%zu pixels drawn", drawn);
    return 0;
}
