// The render driver: puts one picture on the graphics screen (or continues an
// interrupted one) with the pass method chosen at the render prompt, mirroring
// symmetric pictures and timing the work. The screen is the working memory: colour 0
// means "not computed yet".
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/settings.h"
#include "platform/pc.h"

namespace vesper {

// Render state that lives between calls (kept in the run's state object).
struct RenderState {
    int16_t resumeX = 0;          // column where an interrupted single pass / trace stopped
    int16_t resumeY = 0;          // row where an interrupted pass stopped
    bool renderFinished = false;  // a pass over a region reached its end
    float elapsedSeconds = 0;     // render time of this picture and all its resumes
    bool guessPhaseOne = false;   // phase of an interrupted guessing pass
};

// Everything a render reads or changes, owned elsewhere (the run's state object).
struct RenderEnv {
    Pc& pc;
    Engine& engine;
    FractalSettings& settings;
    RenderState& state;
    char& renderMethodKey;  // '1', 'T', 'G' or 'B'
    int32_t& screenWidth;   // largest column
    int32_t& screenHeight;  // largest row
    uint8_t& lastKey;
    std::vector<uint8_t>& menuSaveBuffer;  // borrowed by the elapsed-time box
    // Tests observe which pixels a pass evaluated; empty in the program.
    std::function<void(int16_t x, int16_t y)> onEvaluate = {};
    // Tests observe which pixels are handed to the engine to compute (a memoised colour
    // is counted by onEvaluate but computed once); empty in the program.
    std::function<void(int16_t x, int16_t y)> onCompute = {};
    // Tests that need a screen of known shapes supply the colours here instead of the
    // engine (prepareRender still runs); empty in the program.
    std::function<int16_t(int16_t x, int16_t y)> colourSource = {};
    // A window held in high precision: a fresh picture whose pixel step doubles cannot
    // resolve is rendered on the deep path; otherwise the settings' window as ever.
    const DeepView* deep = nullptr;
    DeepMethod deepMethod = DeepMethod::Perturbation;
};

void renderPicture(RenderEnv& env, bool fresh);

// One rectangle of the region list, inclusive, before clipping to the screen.
struct RenderRect {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

// How a picture is split for mirroring: the kind, the axes and the regions in order.
struct SymmetryPlan {
    int16_t kind = 0;        // 0 none, -1 vertical axis, -2 horizontal axis, -3 point
    int16_t axisColumn = 0;  // column nearest plane x 0; -1 or W + 1 on the border
    int16_t axisRow = 0;     // row nearest plane y 0; -1 or H + 1 on the border
    int regionCount = 1;
    std::array<RenderRect, 3> regions{};
};

// Fills plan.regions from plan.kind and the axes for a W x H surface (largest column
// and row).
void setSymmetryRegions(SymmetryPlan& plan, int32_t screenWidth, int32_t screenHeight);

// The kind of mirroring the settings allow, as in SymmetryPlan.
int16_t symmetryKind(const FractalSettings& settings);
// The regions of a plan of `kind` with axes at column c and row r on a w x h surface
// (largest column and row), in the order they are rendered; returns how many.
int symmetryRegions(int kind, int c, int r, int w, int h, std::array<RenderRect, 3>& regions);

// The plan for the settings and the engine's coordinate tables of a W x H surface
// (largest column and row).
SymmetryPlan planSymmetry(const FractalSettings& settings, const Engine& engine,
                          int32_t screenWidth, int32_t screenHeight);

// "Elapsed time" text: minutes "." seconds of the rounded total (42 s -> "0.42").
std::string elapsedText(double seconds);

}  // namespace vesper
