// The render driver: prepares the engine (or checks that its tables still fit the
// surface, on a resume), plans the symmetry of the picture (symmetry.cpp), runs the
// chosen pass method over each region of the plan through one RenderContext
// (context.cpp), times the work and shows the elapsed-time box (elapsed.cpp) when the
// picture is complete.
//
// The screen is the working memory: colour 0 means "not computed yet", and a resume
// continues from what the screen shows, never overwriting a coloured pixel.
#include <algorithm>

#include "render/passes.h"

namespace vesper {

namespace {

constexpr double kTicksPerSecond = 18.2;

void renderRegion(RenderContext& ctx, int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, ctx.width);
    y2 = std::min(y2, ctx.height);
    if (x1 > x2 || y1 > y2) return;
    ctx.beginRegion();
    ctx.regionRight = x2;
    ctx.regionBottom = y2;
    switch (ctx.env.renderMethodKey) {
        case '1':
            singlePass(ctx, x2, y2);
            break;
        case 'T':
            tesseralPass(ctx, x1, y1, x2, y2);
            break;
        case 'G':
            guessPass(ctx);
            break;
        case 'B':
            boundaryTracePass(ctx, y1, y2);
            break;
        default:
            break;  // a parameter file can name no method at all
    }
    ctx.endAhead();
    ctx.reportPolls();
}

// The Window mode takes the window's size again when a fresh picture starts, so a
// window resized since the last picture is filled by the next one. The mode set clears
// the screen, as the caller has just done.
void followWindowSize(RenderEnv& env) {
    Video& video = env.pc.video;
    if (video.mode() != kWindowMode.number || !video.windowModeOffered()) return;
    if (video.width() == video.windowWidth() && video.height() == video.windowHeight()) return;
    if (video.setVideoMode(kWindowMode.number) == 0) return;
    env.screenWidth = video.width() - 1;
    env.screenHeight = video.height() - 1;
    const int k = video.uiScale();  // the corner under the post-render menu, as drawn now
    env.menuSaveBuffer.assign(video.imageSize(0, 0, 250 * k, 75 * k), 0);
}

}  // namespace

void renderPicture(RenderEnv& env, bool fresh) {
    RenderState& st = env.state;
    if (fresh) followWindowSize(env);
    // Coordinates are 16-bit throughout; a surface beyond that cannot be rendered.
    if (env.screenWidth < 0 || env.screenHeight < 0 || env.screenWidth > 32766 ||
        env.screenHeight > 32766)
        return;
    if (fresh) {
        st.resumeX = 0;
        st.resumeY = 0;
        st.elapsedSeconds = 0;
        st.renderFinished = false;
        if (env.deep && Engine::needsDeep(*env.deep, env.screenWidth, env.screenHeight)) {
            env.engine.prepareDeepRender(env.settings, *env.deep, env.screenWidth, env.screenHeight,
                                         env.pc.video.config().numColors, env.renderMethodKey,
                                         env.deepMethod);
        } else {
            env.engine.prepareRender(env.settings, env.screenWidth, env.screenHeight,
                                     env.pc.video.config().numColors, env.renderMethodKey);
        }
    } else if (env.screenWidth >= env.engine.columns() ||
               env.screenHeight + 1 >= env.engine.rows()) {
        return;  // the tables were built for a smaller surface: there is no picture to continue
    }
    const uint32_t startTicks = env.pc.host.tickCount();

    const SymmetryPlan plan =
        planSymmetry(env.settings, env.engine, env.screenWidth, env.screenHeight);
    RenderContext ctx(env, fresh, plan);
    for (int i = 0; i < plan.regionCount; ++i) {
        const RenderRect& r = plan.regions[static_cast<std::size_t>(i)];
        renderRegion(ctx, r.x1, r.y1, r.x2, r.y2);
    }

    const uint32_t endTicks = env.pc.host.tickCount();
    st.elapsedSeconds += static_cast<float>((endTicks - startTicks) / kTicksPerSecond);
    if (!st.renderFinished) return;
    showElapsedBox(env);
}

}  // namespace vesper
