// Palette primitives and cycling. Every step loads the whole table in one operation so
// that a rotation takes effect at once; nothing here allocates while cycling runs.
#include "palette/palette.h"

#include <algorithm>
#include <random>

#include "platform/keys.h"

namespace vesper {

namespace {

using namespace keys;
constexpr int kStepMs = 20;  // at most 50 steps a second

int colourCount(const Video& video) { return std::clamp(video.numColors(), 0, 256); }

ColourValue colourValue(int red, int green, int blue) {
    return static_cast<ColourValue>(red) + 256u * static_cast<ColourValue>(green) +
           65536u * static_cast<ColourValue>(blue);
}

}  // namespace

void readPalette(Video& video, PaletteTable& table) {
    const int n = colourCount(video);
    for (int i = 0; i < n; ++i) table[static_cast<std::size_t>(i)] = video.remapPalette(i, 0);
    setPalette(video, table);
}

void setPalette(Video& video, const PaletteTable& table) {
    // No index of the mode shows the entries past its colours, so they keep what they
    // hold rather than taking whatever the caller left in the table there.
    const int n = colourCount(video);
    PaletteTable full = video.palette();
    std::copy(table.begin(), table.begin() + n, full.begin());
    if (video.adapter() != Adapter::Vga) {
        video.remapAllPalette(full);
        return;
    }
    uint8_t block[768];
    for (std::size_t i = 0; i < 256; ++i) {
        block[3 * i] = static_cast<uint8_t>(full[i] & 0xFF);
        block[3 * i + 1] = static_cast<uint8_t>((full[i] >> 8) & 0xFF);
        block[3 * i + 2] = static_cast<uint8_t>((full[i] >> 16) & 0xFF);
    }
    video.loadDacBlock(block);
}

void rotatePalette(PaletteTable& table, int numColors, bool forward) {
    const int n = std::min(numColors, 256);
    if (n < 3) return;  // a ring of one entry (or none) does not move
    const auto first = table.begin() + 1;
    const auto last = table.begin() + n;
    if (forward)
        std::rotate(first, first + 1, last);
    else
        std::rotate(first, last - 1, last);
}

void randomPalette(Host& host, int numColors, PaletteTable& table) {
    const int n = std::min(numColors, 256);
    std::mt19937_64 generator(host.clockSeed());
    std::uniform_int_distribution<int> pickComponent(0, 2);

    int rgb[3] = {0, 0, 0};
    int k = 1;
    // Each sweep runs one component all the way up from 0 or down from 63, 63 entries;
    // the walk stops once entries 1..n-1 are covered, and five sweeps cover 255.
    do {
        int& c = rgb[pickComponent(generator)];
        const int delta = c == 0 ? 1 : -1;
        for (int step = 0; step < 63; ++step, ++k, c += delta)
            if (k < n) table[static_cast<std::size_t>(k)] = colourValue(rgb[0], rgb[1], rgb[2]);
    } while (k < n - 1);
}

void cyclePalette(Pc& pc, uint8_t& lastKey) {
    Video& video = pc.video;
    const int n = colourCount(video);

    PaletteTable working{};
    readPalette(video, working);
    const PaletteTable saved = working;
    bool forward = true;
    bool stop = false;

    while (!stop) {
        rotatePalette(working, n, forward);
        setPalette(video, working);
        pc.host.delayMs(kStepMs);
        if (!pc.keyPressed()) continue;
        uint8_t key = pc.readKey();  // an extended key's scan code stays waiting
        if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
        lastKey = key;
        if (key == kSpace)
            forward = !forward;
        else if (key == kEnter)
            randomPalette(pc.host, n, working);
        else
            stop = true;
    }

    setPalette(video, saved);
    // Drops an extended key's scan code and anything typed ahead.
    while (pc.keyPressed()) lastKey = pc.readKey();
}

}  // namespace vesper
