// A virtual PC for render tests: a screen in a chosen mode, the test host (keys from a
// key script, so "{after N}" interrupts a pass at the same poll as in a headless run, and
// a clock the test moves by hand), and a record of the pixels a pass evaluated.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/settings.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "render/render.h"
#include "test_host.h"

namespace vesper::test {

// Screen modes the tests render in.
struct Mode {
    int number;
    const char* name;
};
inline constexpr Mode kMode320x200x16{13, "320x200x16"};
inline constexpr Mode kMode640x480x16{18, "640x480x16"};
inline constexpr Mode kMode320x200x256{19, "320x200x256"};

struct Rig {
    explicit Rig(int mode, const std::string& keys = "") : host(keys), pc{video, host, {}} {
        host.ticks = 1000;
        EXPECT_NE(video.setVideoMode(mode), 0);
        adopt();
    }
    // A surface of any size with the colours of `mode` (hand-made screens).
    Rig(int mode, int width, int height, const std::string& keys = "")
        : host(keys), pc{video, host, {}} {
        host.ticks = 1000;
        EXPECT_NE(video.setCustomSurface(mode, width, height), 0);
        adopt();
    }

    void adopt() {
        screenWidth = video.width() - 1;
        screenHeight = video.height() - 1;
        menuSaveBuffer.assign(video.imageSize(0, 0, 250, 75), 0);
    }

    RenderEnv env() {
        RenderEnv e{pc,          engine,       settings, state,         method,
                    screenWidth, screenHeight, lastKey,  menuSaveBuffer};
        e.onEvaluate = [this](int16_t x, int16_t y) { evaluated.emplace_back(x, y); };
        e.colourSource = colourSource;
        return e;
    }
    void render(char m, bool fresh) {
        method = m;
        if (fresh) evaluated.clear();
        RenderEnv e = env();
        renderPicture(e, fresh);
    }
    void clearScreen() {
        video.setColor(0);
        video.rectangle(3, 0, 0, screenWidth, screenHeight);
    }
    std::vector<uint8_t> screen() const { return video.pixels(); }
    int at(int x, int y) const { return video.getPixel(x, y); }

    Video video{Adapter::Vga};
    TestHost host;
    Pc pc;
    Engine engine;
    FractalSettings settings;
    RenderState state;
    char method = '1';
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    uint8_t lastKey = 0;
    std::vector<uint8_t> menuSaveBuffer;
    std::function<int16_t(int16_t, int16_t)> colourSource;
    std::vector<std::pair<int, int>> evaluated;  // every evaluation, in order
};

// Settings of `type` with its defaults and the given limit.
inline FractalSettings withDefaults(int16_t type, int16_t iterations) {
    FractalSettings s;
    s.fractalType = type;
    applyTypeDefaults(s);
    s.maxIterations = iterations;
    return s;
}

// Settings of `type` with its defaults, moved so that no axis lies inside the window
// (the axis search then puts it on the border and nothing is mirrored).
inline FractalSettings viewWithoutSymmetry(int16_t type) {
    FractalSettings s;
    s.fractalType = type;
    applyTypeDefaults(s);
    switch (type) {
        case 1:
            s.viewTop = 0;
            s.viewBottom = 1.2;
            break;  // upper half of the set
        case 2:
            s.viewTop = 0;
            s.viewBottom = 1.5;
            break;  // point symmetric: row axis suffices
        case 4:
            s.viewLeft = 0;
            s.viewRight = 1.6;
            break;  // mirrored about a column
        case 5:
            s.viewTop = 0.01;
            s.viewBottom = 2.5;
            break;
        default:
            break;
    }
    return s;
}

}  // namespace vesper::test
