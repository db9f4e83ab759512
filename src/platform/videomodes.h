// The graphics modes of the virtual PC, in the order the Mode menu lists them: what each
// one is, which adapters can show it, and which one each adapter starts with. The
// display, the menus, the loader and the batch commands all read this one table.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace vesper {

// Each adapter is one bit, so a set of adapters is their values or-ed together.
enum class Adapter : int16_t { Cga = 2, Ega = 4, Vga = 8, Hercules = 32 };

constexpr int16_t adapterBit(Adapter a) { return static_cast<int16_t>(a); }

struct VideoModeInfo {
    int16_t number;  // the mode number handed to the display
    int16_t width;   // pixels across
    int16_t height;  // pixels down
    int16_t colours;
    std::string_view menuName;  // as the Mode menu and messages show it
    int16_t shownOn;            // adapters that can show it
    int16_t defaultOn;          // adapters that start with it
};

namespace modes_detail {
constexpr int16_t kVga = adapterBit(Adapter::Vga);
constexpr int16_t kEga = adapterBit(Adapter::Ega);
constexpr int16_t kCga = adapterBit(Adapter::Cga);
constexpr int16_t kHercules = adapterBit(Adapter::Hercules);
}  // namespace modes_detail

// Entry i is the mode of index i + 1 (the index a parameter file and the menu use).
inline constexpr std::array<VideoModeInfo, 7> kVideoModes = [] {
    using namespace modes_detail;
    return std::array<VideoModeInfo, 7>{{
        {16, 640, 350, 16, "640x350x16", kVga | kEga, 0},
        {14, 640, 200, 16, "640x200x16", kVga | kEga, 0},
        {13, 320, 200, 16, "320x200x16", kVga | kEga, kEga},
        {4, 320, 200, 4, "320x200x4", kVga | kEga | kCga, kCga},
        {19, 320, 200, 256, "320x200x256", kVga, kVga},
        {8, 720, 348, 2, "720x348x2", kHercules, kHercules},
        {18, 640, 480, 16, "640x480x16", kVga, 0},
    }};
}();

// The opt-in graphics mode at the window's own pixel size (its width and height are the
// window's, so the table holds 0): 256 colours with the 320x200x256 palette, on a VGA. Its
// number lies above 255, so no X-Paint file, which stores the mode in a byte, can name it.
inline constexpr VideoModeInfo kWindowMode = {275, 0, 0, 256, "Window", modes_detail::kVga, 0};
inline constexpr int16_t kWindowModeIndex = 8;  // the Mode menu's row for it

// The mode of index 1..7; null for any other index.
constexpr const VideoModeInfo* videoModeForIndex(int index) {
    return index >= 1 && index <= static_cast<int>(kVideoModes.size())
               ? &kVideoModes[static_cast<std::size_t>(index - 1)]
               : nullptr;
}

// The mode row `index` of the Mode menu chooses: 1..7, and 8 (Window) when the menu
// offers it; null for any other index.
constexpr const VideoModeInfo* menuVideoMode(int index, bool windowOffered) {
    if (index == kWindowModeIndex) return windowOffered ? &kWindowMode : nullptr;
    return videoModeForIndex(index);
}

// The graphics mode of this number; null for a text mode or an unknown number.
constexpr const VideoModeInfo* videoModeForNumber(int number) {
    for (const VideoModeInfo& m : kVideoModes)
        if (m.number == number) return &m;
    if (number == kWindowMode.number) return &kWindowMode;
    return nullptr;
}

constexpr bool adapterShows(Adapter a, const VideoModeInfo& m) {
    return (m.shownOn & adapterBit(a)) != 0;
}

// The index of the mode the adapter starts with (0 for none).
constexpr int16_t defaultVideoModeIndex(Adapter a) {
    for (std::size_t i = 0; i < kVideoModes.size(); ++i)
        if ((kVideoModes[i].defaultOn & adapterBit(a)) != 0) return static_cast<int16_t>(i + 1);
    return 0;
}

}  // namespace vesper
