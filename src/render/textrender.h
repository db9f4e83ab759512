// The text-mode render: the fractal drawn on the menu screen in upper-half-block
// characters, two pixels a cell, its colours kept in the backdrop.
#pragma once
#include <cstdint>

#include "engine/engine.h"
#include "platform/backdrop.h"
#include "platform/pc.h"

namespace vesper {

struct TextRenderEnv {
    Pc& pc;
    Engine& engine;
    FractalSettings& settings;
    int32_t& screenWidth;
    int32_t& screenHeight;
    char renderMethodKey;
    BackdropCells& backdrop;
    uint8_t& lastKey;
};

void textModeRender(TextRenderEnv& env);

}  // namespace vesper
