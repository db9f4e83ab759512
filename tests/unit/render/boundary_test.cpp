// Boundary tracing where the whole region is streamed: a fresh picture on several threads
// that nobody watches pixel by pixel (no evaluation hooks) walks colours computed ahead, on
// the screen or, where no poll can find a key, on a copy of the rows. Whatever the walk
// works on, the screen, the video's current colour, the state, the polls and the engine's
// last colour come out as the plain one-pixel-at-a-time path leaves them.
#include "render_rig.h"

namespace vesper::test {
namespace {

// Views detailed enough that outlines cross most of the picture, with each kind of
// symmetry and none, and colours out of the mode's range.
std::vector<std::pair<const char*, FractalSettings>> detailedViews() {
    std::vector<std::pair<const char*, FractalSettings>> out;
    FractalSettings zoom = viewWithoutSymmetry(1);
    zoom.viewLeft = -0.743668887;
    zoom.viewRight = -0.743618887;
    zoom.viewTop = 0.131807154;
    zoom.viewBottom = 0.131844654;
    zoom.maxIterations = 600;
    out.emplace_back("Mandelbrot deep in the seahorse valley, no symmetry", zoom);
    FractalSettings fine = zoom;
    fine.insideMethod = 3;
    fine.outsideMethod = 3;
    out.emplace_back("Mandelbrot seahorse, other colourings", fine);
    FractalSettings filled = zoom;
    filled.insideMethod = 5;
    filled.insideFillColor = -37;  // made 37, above the 16 colours: the screen folds it
    out.emplace_back("Mandelbrot seahorse, inside filled out of range", filled);
    FractalSettings whole = withDefaults(1, 300);
    out.emplace_back("Mandelbrot, mirrored about a row", whole);
    out.emplace_back("Julia, point symmetric", withDefaults(2, 300));
    out.emplace_back("Phoenix curves, mirrored about a column", withDefaults(4, 200));
    FractalSettings newton = withDefaults(8, 60);
    newton.outsideMethod = 0;  // colours above the mode's range
    newton.insideMethod = 0;
    out.emplace_back("Newton z^3 - 2z - 5, out-of-range methods", newton);
    return out;
}

struct Outcome {
    std::vector<uint8_t> screen;
    RenderState state;
    int currentColour = 0;
    int16_t lastColour = 0;
    long polls = 0;
    std::vector<uint8_t> resumed;  // the screen after a resume, where a key stopped it
    int16_t lastAfterResume = 0;
};

struct Case {
    int width;
    int height;
    int threads;             // 0: the plain path
    bool quiet = false;      // polls offered in one go, as many as the render command offers
    int keyAfter = -1;       // a key after this many polls (none when negative)
    int16_t lastBefore = 7;  // the engine's last colour before the render
};

Outcome render(const FractalSettings& settings, const Case& s) {
    std::string keys;
    if (s.keyAfter >= 0) keys += "{after " + std::to_string(s.keyAfter) + "}x ";
    keys += "{Enter}";
    Rig rig(kMode640x480x16.number, s.width, s.height, keys);
    rig.host.offersQuietPolls = s.quiet;
    rig.host.quietCap = uint32_t{1} << 30;
    rig.settings = settings;
    rig.method = 'B';
    if (s.threads == 0) {
        rig.engine.setEvalPath(EvalPath::Scalar);
        rig.engine.setThreads(1);
        Engine& engine = rig.engine;
        rig.colourSource = [&engine](int16_t x, int16_t y) { return engine.evaluatePixel(x, y); };
    } else {
        rig.engine.setThreads(s.threads);
    }
    rig.engine.setLastColour(s.lastBefore);
    RenderEnv env = rig.env();
    env.onEvaluate = nullptr;  // watched pixel by pixel, the pass keeps to the serial walk
    Outcome out;
    renderPicture(env, true);
    out.screen = rig.screen();
    out.state = rig.state;
    out.currentColour = rig.video.color();
    out.lastColour = rig.engine.lastColour();
    if (!rig.state.renderFinished) {
        while (rig.pc.keyPressed()) rig.pc.readKey();
        RenderEnv again = rig.env();
        again.onEvaluate = nullptr;
        renderPicture(again, false);
        out.resumed = rig.screen();
        out.lastAfterResume = rig.engine.lastColour();
    }
    out.polls = rig.host.polls;
    return out;
}

void expectSame(const Outcome& got, const Outcome& plain) {
    EXPECT_TRUE(got.screen == plain.screen) << "screen";
    EXPECT_EQ(got.state.resumeX, plain.state.resumeX);
    EXPECT_EQ(got.state.resumeY, plain.state.resumeY);
    EXPECT_EQ(got.state.renderFinished, plain.state.renderFinished);
    EXPECT_EQ(got.currentColour, plain.currentColour) << "the video's current colour";
    EXPECT_EQ(got.lastColour, plain.lastColour) << "the engine's last colour";
    EXPECT_TRUE(got.resumed == plain.resumed) << "screen after the resume";
    EXPECT_EQ(got.lastAfterResume, plain.lastAfterResume);
    EXPECT_EQ(got.polls, plain.polls);
}

// Every view at odd sizes and on one, two and many threads, its polls taken one by one
// or in one go.
TEST(BoundaryStream, GivesThePlainPicture) {
    const std::pair<int, int> sizes[] = {{161, 101}, {96, 61}, {37, 23}};
    for (const auto& [name, settings] : detailedViews()) {
        for (const auto& [w, h] : sizes) {
            const Outcome plain = render(settings, {w, h, 0});
            for (int threads : {1, 2, 16}) {
                for (bool quiet : {false, true}) {
                    SCOPED_TRACE(testing::Message() << name << ", " << w << "x" << h << ", "
                                                    << threads << " threads, quiet " << quiet);
                    expectSame(render(settings, {w, h, threads, quiet}), plain);
                }
            }
            if (HasFailure()) return;
        }
    }
}

// Larger, the seahorse's bands grow wide enough that a fill runs over many uncomputed
// pixels in a row.
TEST(BoundaryStream, FillsLongRunsLikeThePlainPath) {
    const FractalSettings zoom = detailedViews()[0].second;
    const Outcome plain = render(zoom, {320, 240, 0});
    for (int threads : {2, 16}) {
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, quiet " << quiet);
            expectSame(render(zoom, {320, 240, threads, quiet}), plain);
        }
    }
}

// A key stops the walk at the same poll (early, midway, on the last), the stream is
// dropped, and the resume continues the same screen; where polls come in one go only up
// to the key, the walk stays on the screen.
TEST(BoundaryStream, StoppedByAKeyLikeThePlainPath) {
    const auto views = detailedViews();
    for (std::size_t v : {std::size_t{0}, std::size_t{3}}) {
        const auto& [name, settings] = views[v];
        const long total = render(settings, {161, 101, 0}).polls;
        for (long after : {1L, total / 2, total - 2}) {
            const Outcome plain = render(settings, {161, 101, 0, false, static_cast<int>(after)});
            for (bool quiet : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << name << ", key after " << after << ", quiet " << quiet);
                expectSame(render(settings, {161, 101, 4, quiet, static_cast<int>(after)}), plain);
            }
        }
    }
}

// A picture that plots nothing (the last colour from before it is kept), and the last
// colour the walk reads, not the stream's last, once it has read some.
TEST(BoundaryStream, KeepsTheEngineLastColourOfThePixelsAskedFor) {
    const FractalSettings zoom = detailedViews()[0].second;
    for (int16_t before : {int16_t{3}, int16_t{12}}) {
        SCOPED_TRACE(before);
        Case s{161, 101, 8, true};
        s.lastBefore = before;
        Case plain = s;
        plain.threads = 0;
        expectSame(render(zoom, s), render(zoom, plain));
    }
}

}  // namespace
}  // namespace vesper::test
