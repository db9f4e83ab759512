// Guessing where no key can arrive and nothing watches the pixels: the pass is played at
// once over the pool's threads, and must leave exactly what the serial pass on the plain
// path leaves (screen, state, polls and the engine's last colour), for every kind of
// symmetry, odd and even sizes and any number of threads; a key that can arrive during
// the pass stops it where it stops the serial one.
#include <memory>
#include <string>

#include "render_rig.h"

namespace vesper::test {
namespace {

FractalSettings zoomed(double left, double right, double top, double bottom, int16_t iterations) {
    FractalSettings s = withDefaults(1, iterations);
    s.viewLeft = left;
    s.viewRight = right;
    s.viewTop = top;
    s.viewBottom = bottom;
    return s;
}

struct Outcome {
    std::vector<uint8_t> screen;
    RenderState state;
    long polls = 0;
    int16_t lastColour = 0;
};

// One fresh render without a hook on the pixels, the polls offered as quiet up to a key
// the script brings (Enter answers the elapsed-time box). The plain path evaluates each
// pixel when the pass asks for it, on one thread, without vectors.
Outcome render(bool fast, const FractalSettings& settings, int mode, int width, int height,
               int threads, const std::string& keys = "{Enter}") {
    auto rig = std::make_unique<Rig>(mode, width, height, keys);
    rig->host.offersQuietPolls = true;
    rig->settings = settings;
    rig->method = 'G';
    if (fast) {
        rig->engine.setThreads(threads);
    } else {
        rig->engine.setEvalPath(EvalPath::Scalar);
        rig->engine.setThreads(1);
    }
    // A last colour the pass must replace, whichever path it takes.
    rig->engine.setLastColour(77);
    RenderEnv env = rig->env();
    env.onEvaluate = {};
    renderPicture(env, true);
    return {rig->screen(), rig->state, rig->host.polls, rig->engine.lastColour()};
}

void expectSame(const Outcome& fast, const Outcome& plain) {
    EXPECT_TRUE(fast.screen == plain.screen);
    EXPECT_EQ(fast.state.renderFinished, plain.state.renderFinished);
    EXPECT_EQ(fast.state.guessPhaseOne, plain.state.guessPhaseOne);
    EXPECT_EQ(fast.state.resumeY, plain.state.resumeY);
    EXPECT_EQ(fast.polls, plain.polls);
    EXPECT_EQ(fast.lastColour, plain.lastColour);
}

TEST(QuietGuessing, GivesThePlainPassForEveryViewSizeAndThreadCount) {
    FractalSettings offAxisJulia = viewWithoutSymmetry(2);
    offAxisJulia.maxIterations = 90;
    FractalSettings offAxisPhoenix = viewWithoutSymmetry(4);
    offAxisPhoenix.maxIterations = 90;
    FractalSettings folded = zoomed(-0.80, -0.70, 0.05, 0.125, 300);
    folded.insideMethod = 3;  // colours beyond the 16 of the mode, folded as the video does
    FractalSettings newton = withDefaults(7, 60);
    const std::vector<std::pair<const char*, FractalSettings>> views = {
        {"boundary zoom", zoomed(-0.7437, -0.7435, 0.1317, 0.13195, 400)},
        {"seahorse valley", zoomed(-0.78, -0.72, 0.05, 0.11, 250)},
        {"inside method 3", folded},
        {"mirrored about a row", withDefaults(1, 150)},
        {"point symmetric", withDefaults(2, 120)},
        {"mirrored about a column", withDefaults(4, 100)},
        {"Julia, its axes off the screen", offAxisJulia},
        {"Phoenix, its axis off the screen", offAxisPhoenix},
        {"Newton", newton},
    };
    struct Size {
        int mode;
        int width;
        int height;
    };
    const Size sizes[] = {{kMode320x200x16.number, 320, 200}, {kMode320x200x16.number, 321, 203},
                          {kMode320x200x256.number, 130, 97}, {kMode320x200x16.number, 131, 98},
                          {kMode320x200x16.number, 7, 5},     {kMode320x200x16.number, 2, 3},
                          {kMode320x200x16.number, 1, 1}};
    for (const auto& [name, settings] : views) {
        for (const Size& size : sizes) {
            const Outcome plain = render(false, settings, size.mode, size.width, size.height, 1);
            for (int threads : {1, 2, 16}) {
                SCOPED_TRACE(testing::Message() << name << ", " << size.width << "x" << size.height
                                                << ", " << threads << " threads");
                expectSame(render(true, settings, size.mode, size.width, size.height, threads),
                           plain);
                if (HasFailure()) return;
            }
        }
    }
}

TEST(QuietGuessing, AKeyDuringThePassStopsItAtThePlainPassesPoll) {
    const FractalSettings settings = zoomed(-0.78, -0.72, 0.05, 0.11, 250);
    const int mode = kMode320x200x16.number;
    // 320 x 200 polls 50 times in phase 1 and 100 times in phase 2.
    for (int after : {0, 1, 49, 50, 120, 149}) {
        const std::string keys = "{after " + std::to_string(after) + "}x {Enter}";
        const Outcome plain = render(false, settings, mode, 320, 200, 1, keys);
        ASSERT_FALSE(plain.state.renderFinished) << after;
        SCOPED_TRACE(testing::Message() << "key after " << after << " polls");
        expectSame(render(true, settings, mode, 320, 200, 4, keys), plain);
    }
}

}  // namespace
}  // namespace vesper::test
