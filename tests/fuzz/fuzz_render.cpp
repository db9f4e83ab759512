// Rendering whatever a parameter file says. The first three bytes pick the mode and the
// size of a small surface, the rest is read as a parameter file; the picture is then
// rendered fresh with the file's pass method and resumed from the file's position. Any
// settings render without undefined behaviour, end, and leave only the mode's colours.
// Iteration limits are held to 300 here so that each input stays quick; the tests
// render the largest ones.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "files/paramfile.h"
#include "fuzz_check.h"
#include "platform/pc.h"
#include "render/render.h"
#include "test_host.h"

using namespace vesper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    constexpr int kModes[] = {4, 13, 19, 18};
    const int mode = kModes[data[0] % 4];
    const int width = 1 + data[1] % 48;
    const int height = 1 + data[2] % 36;

    FractalSettings settings;
    RenderState state;
    char key = '1';
    bool fullView = true;
    readParameters(std::span<const uint8_t>(data + 3, size - 3),
                   StoredParams{settings, state.resumeX, state.resumeY, key, fullView});
    if (settings.maxIterations > 300) settings.maxIterations = 300;
    const RenderState fromFile = state;

    Video video;
    test::TestHost host = test::TestHost::quiet();
    Pc pc{video, host, FileSystem{}};
    FUZZ_CHECK(video.setCustomSurface(mode, width, height) != 0, "no %dx%d surface", width, height);
    Engine engine;
    int32_t w = width - 1, h = height - 1;
    uint8_t lastKey = 0;
    std::vector<uint8_t> menuSaveBuffer(video.imageSize(0, 0, 250, 75));
    RenderEnv env{pc, engine, settings, state, key, w, h, lastKey, menuSaveBuffer};
    renderPicture(env, true);
    const int n = video.numColors();
    for (uint8_t p : video.pixels()) FUZZ_CHECK(p < n, "colour %d in a %d-colour mode", p, n);
    FUZZ_CHECK(video.width() == width && video.height() == height, "the surface changed size");

    state.resumeX = fromFile.resumeX;
    state.resumeY = fromFile.resumeY;
    renderPicture(env, false);
    for (uint8_t p : video.pixels()) FUZZ_CHECK(p < n, "colour %d after resuming", p);
    return 0;
}
