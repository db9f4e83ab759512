// The render library's internal parts, for the driver (render.cpp) and the pass methods:
// the context every pass works through (context.h, with the colour memo of memo.h that
// the passes' predictors fill ahead of them), the four pass methods and the elapsed-time
// box the driver shows when a picture is complete.
#pragma once
#include "render/context.h"
#include "render/render.h"

namespace vesper {

// The pass methods of the render prompt, "1" (singlepass.cpp), "G" (guess.cpp), "T"
// (tesseral.cpp) and "B" (boundary.cpp), over one region of the symmetry plan: what the
// arguments leave out, they read from the context's region limits.
void singlePass(RenderContext& ctx, int x2, int y2);
void guessPass(RenderContext& ctx);
void tesseralPass(RenderContext& ctx, int x1, int y1, int x2, int y2);
void boundaryTracePass(RenderContext& ctx, int y1, int y2);

// Shows the picture's elapsed time over it until a key is pressed (elapsed.cpp).
void showElapsedBox(RenderEnv& env);

}  // namespace vesper
