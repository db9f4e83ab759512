// The renderer on the engine's fast path (vector loops, several threads, blocks computed
// ahead) against the plain one-pixel-at-a-time path: every pass method must evaluate the
// same pixels in the same order and leave the same screen, whole or interrupted at any
// poll and resumed, and a poster-size surface must come out the same. Colours are
// computed ahead exactly where the engine finds that none reads the one before.
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "render_rig.h"

namespace vesper::test {
namespace {

// Pictures with each kind of symmetry, none, and colourings of every sort.
std::vector<std::pair<const char*, FractalSettings>> pictures() {
    std::vector<std::pair<const char*, FractalSettings>> out;
    out.emplace_back("Mandelbrot, mirrored about a row", withDefaults(1, 150));
    out.emplace_back("Julia, point symmetric", withDefaults(2, 120));
    out.emplace_back("Phoenix curves, mirrored about a column", withDefaults(4, 100));
    FractalSettings zoom = viewWithoutSymmetry(1);
    zoom.viewLeft = -0.80;
    zoom.viewRight = -0.70;
    zoom.viewTop = 0.05;
    zoom.viewBottom = 0.125;
    zoom.maxIterations = 200;
    zoom.insideMethod = 3;
    out.emplace_back("Mandelbrot boundary, inside method 3", zoom);
    FractalSettings newton = withDefaults(7, 60);
    out.emplace_back("Newton", newton);
    FractalSettings decomposed = withDefaults(6, 80);
    decomposed.outsideDecomposition = true;
    decomposed.insideMethod = 7;
    out.emplace_back("Self-squared dragon, decomposition and epsilon cross", decomposed);
    FractalSettings ordered = withDefaults(9, 70);
    ordered.outsideMethod = 0;  // reads the last colour: evaluated in order
    out.emplace_back("Attractor basin, out-of-range outside method", ordered);
    FractalSettings newtonOrdered = withDefaults(8, 60);
    newtonOrdered.outsideMethod = 0;  // Newton colours read neither method: computed ahead
    newtonOrdered.insideMethod = 0;
    out.emplace_back("Newton z^3 - 2z - 5, out-of-range methods", newtonOrdered);
    return out;
}

// Everything a render shows or leaves behind, after each call of renderPicture.
struct Outcome {
    long polls = 0;
    std::vector<std::vector<uint8_t>> screens;
    std::vector<RenderState> states;
    std::vector<int16_t> lastColours;  // the engine's, which a later picture may read
    std::vector<std::pair<int, int>> evaluated;
};

bool operator==(const RenderState& a, const RenderState& b) {
    return a.resumeX == b.resumeX && a.resumeY == b.resumeY &&
           a.renderFinished == b.renderFinished && a.guessPhaseOne == b.guessPhaseOne;
}

// Where a render is stopped, and what a parameter file may bring: a key after each of
// `polls` polls (each counted from the key before), and a resume position stored over
// the one the first stop left.
struct Stops {
    std::vector<int> polls;
    std::optional<std::pair<int16_t, int16_t>> stored;
};

// A fresh render, stopped as `stops` says, then resumed until it completes (at most a
// few times). The plain path evaluates each pixel when the pass asks for it: nothing is
// computed ahead, on one thread, without vectors.
Outcome renderWith(bool fast, const FractalSettings& settings, char method, const Stops& stops,
                   int mode = kMode320x200x16.number, int width = 0, int height = 0,
                   int threads = 4, bool quietPolls = false) {
    std::string keys;
    for (int polls : stops.polls) keys += "{after " + std::to_string(polls) + "}x ";
    keys += "{Enter}";
    auto rig = width > 0 ? std::make_unique<Rig>(mode, width, height, keys)
                         : std::make_unique<Rig>(mode, keys);
    rig->host.offersQuietPolls = quietPolls;
    if (!fast) {
        rig->engine.setEvalPath(EvalPath::Scalar);
        rig->engine.setThreads(1);
        Engine& engine = rig->engine;
        rig->colourSource = [&engine](int16_t x, int16_t y) { return engine.evaluatePixel(x, y); };
    } else {
        rig->engine.setThreads(threads);
    }
    rig->settings = settings;
    Outcome out;
    bool fresh = true;
    for (int call = 0; call < 4 + static_cast<int>(stops.polls.size()); ++call) {
        if (call == 1 && stops.stored) {
            rig->state.resumeX = stops.stored->first;
            rig->state.resumeY = stops.stored->second;
        }
        rig->render(method, fresh);
        fresh = false;
        out.screens.push_back(rig->screen());
        out.states.push_back(rig->state);
        out.lastColours.push_back(rig->engine.lastColour());
        if (rig->state.renderFinished) break;
        while (rig->pc.keyPressed()) rig->pc.readKey();  // guessing leaves its key waiting
    }
    out.evaluated = rig->evaluated;
    out.polls = rig->host.polls;
    return out;
}

Outcome renderWith(bool fast, const FractalSettings& settings, char method, int polls,
                   int mode = kMode320x200x16.number, int width = 0, int height = 0,
                   int threads = 4, bool quietPolls = false) {
    Stops stops;
    if (polls >= 0) stops.polls.push_back(polls);
    return renderWith(fast, settings, method, stops, mode, width, height, threads, quietPolls);
}

void expectSame(const Outcome& fast, const Outcome& plain) {
    ASSERT_EQ(fast.screens.size(), plain.screens.size());
    for (std::size_t i = 0; i < plain.screens.size(); ++i) {
        EXPECT_TRUE(fast.screens[i] == plain.screens[i]) << "screen after call " << i;
        EXPECT_TRUE(fast.states[i] == plain.states[i]) << "state after call " << i;
        EXPECT_EQ(fast.lastColours[i], plain.lastColours[i]) << "last colour after call " << i;
    }
    EXPECT_TRUE(fast.evaluated == plain.evaluated)
        << "pixels evaluated: " << fast.evaluated.size() << " against " << plain.evaluated.size();
    EXPECT_EQ(fast.polls, plain.polls);
}

TEST(FastRender, EveryMethodGivesThePlainPicture) {
    for (const auto& [name, settings] : pictures()) {
        for (char method : {'1', 'T', 'G', 'B'}) {
            SCOPED_TRACE(testing::Message() << name << ", method " << method);
            expectSame(renderWith(true, settings, method, -1),
                       renderWith(false, settings, method, -1));
        }
    }
}

// The engine's last colour each time a pixel counts as evaluated, call by call, and the
// screen after each call: evaluated one by one, that colour is the pixel's own; computed
// ahead, it is the last of the batch. Only guessing and tesseral subdivision are probed:
// their batches are complete before a pixel of them is used, so the engine is free.
struct Probe {
    std::vector<std::vector<int16_t>> lastColours;
    std::vector<std::vector<uint8_t>> screens;
};

// A fresh render stopped by a key after `polls` polls, then resumed to the end with the
// settings changed to `resumed` when given (the engine keeps those it was prepared with).
Probe probeRender(bool fast, const FractalSettings& settings, char method, int polls,
                  const std::optional<FractalSettings>& resumed) {
    Rig rig(kMode320x200x16.number, "{after " + std::to_string(polls) + "}x {Enter}");
    if (!fast) {
        rig.engine.setEvalPath(EvalPath::Scalar);
        rig.engine.setThreads(1);
        rig.colourSource = [&rig](int16_t x, int16_t y) { return rig.engine.evaluatePixel(x, y); };
    }
    rig.settings = settings;
    rig.method = method;
    Probe out;
    for (bool fresh : {true, false}) {
        if (!fresh && resumed) rig.settings = *resumed;
        RenderEnv env = rig.env();
        std::vector<int16_t>& seen = out.lastColours.emplace_back();
        env.onEvaluate = [&](int16_t, int16_t) { seen.push_back(rig.engine.lastColour()); };
        renderPicture(env, fresh);
        out.screens.push_back(rig.screen());
        EXPECT_EQ(rig.state.renderFinished, !fresh);
        while (rig.pc.keyPressed()) rig.pc.readKey();  // guessing leaves its key waiting
    }
    return out;
}

TEST(FastRender, ComputesAheadExactlyWhereTheEngineFindsTheColoursIndependent) {
    // Without mirroring, so the stop falls in the one region and the resume has work.
    FractalSettings mandelbrot = viewWithoutSymmetry(1);
    mandelbrot.maxIterations = 150;
    FractalSettings mandelbrotOrdered = mandelbrot;
    mandelbrotOrdered.insideMethod = 0;  // the previous pixel's colour
    FractalSettings newton = withDefaults(8, 60);
    newton.outsideMethod = 0;
    newton.insideMethod = 0;
    struct Case {
        const char* name;
        FractalSettings settings;
        std::optional<FractalSettings> resumed;
        bool ahead;
    };
    const Case cases[] = {
        {"Mandelbrot", mandelbrot, {}, true},
        {"Mandelbrot, out-of-range inside method", mandelbrotOrdered, {}, false},
        {"Newton, out-of-range methods, which its colours never read", newton, {}, true},
        // A resume follows the settings the engine evaluates by, not those changed since.
        {"Mandelbrot, in range by the resume", mandelbrotOrdered, mandelbrot, false},
        {"Mandelbrot, out of range by the resume", mandelbrot, mandelbrotOrdered, true},
    };
    for (const Case& c : cases) {
        for (char method : {'T', 'G'}) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            const int half = static_cast<int>(renderWith(false, c.settings, method, -1).polls / 2);
            const Probe fast = probeRender(true, c.settings, method, half, c.resumed);
            const Probe plain = probeRender(false, c.settings, method, half, c.resumed);
            ASSERT_EQ(fast.screens.size(), 2u);
            for (std::size_t call = 0; call < 2; ++call) {
                EXPECT_TRUE(fast.screens[call] == plain.screens[call])
                    << "screen after call " << call;
                EXPECT_EQ(fast.lastColours[call].size(), plain.lastColours[call].size())
                    << "call " << call;
                EXPECT_EQ(fast.lastColours[call] != plain.lastColours[call], c.ahead)
                    << "computed ahead in call " << call;
            }
        }
    }
}

TEST(FastRender, InterruptedAndResumedRendersMatchThePlainOnes) {
    // Early, within the first blocks computed ahead, and late; the last picture has
    // mirroring and decomposition in it too.
    const auto all = pictures();
    for (std::size_t p : {std::size_t{0}, std::size_t{3}, std::size_t{5}}) {
        const auto& [name, settings] = all[p];
        for (char method : {'1', 'T', 'G', 'B'}) {
            for (int polls : {0, 333, 9000, 40000}) {
                SCOPED_TRACE(testing::Message() << name << ", method " << method << ", key after "
                                                << polls << " polls");
                const Outcome fast = renderWith(true, settings, method, polls);
                const Outcome plain = renderWith(false, settings, method, polls);
                expectSame(fast, plain);
            }
        }
    }
}

// Pictures whose axes lie off the middle, so that every region of the symmetry has
// pixels of its own: a stop in a later region leaves a resume row below the end of an
// earlier one.
std::vector<std::pair<const char*, FractalSettings>> offCentrePictures() {
    std::vector<std::pair<const char*, FractalSettings>> out;
    FractalSettings high = withDefaults(1, 60);
    high.viewTop = -0.3;  // the axis near row 40 of 200: two regions
    out.emplace_back("Mandelbrot, axis high", high);
    FractalSettings julia = withDefaults(2, 60);
    julia.viewLeft = -1.0;
    julia.viewTop = -0.9;  // both axes in the upper left quarter: three regions
    out.emplace_back("Julia, axes upper left", julia);
    FractalSettings phoenix = withDefaults(4, 60);
    phoenix.viewLeft = -0.6;  // the axis near column 41 of 320
    out.emplace_back("Phoenix curves, axis left", phoenix);
    FractalSettings dragon = withDefaults(5, 40);
    dragon.viewBottom = 6.0;  // the axis low, near row 58
    out.emplace_back("Dragon map, axis low", dragon);
    out.emplace_back("Mandelbrot, no axis", viewWithoutSymmetry(1));
    return out;
}

// Stops anywhere in a render, one or two of them, and resume positions a file may bring
// (negative, past a region, past the screen): the fast path resumes exactly as the plain
// one. One test a picture, so that each keeps within its time.
class ResumeAnywhere : public testing::TestWithParam<std::size_t> {};

TEST_P(ResumeAnywhere, MatchesThePlainPath) {
    const auto [name, settings] = offCentrePictures()[GetParam()];
    std::mt19937 random(20261224 + static_cast<unsigned>(GetParam()));
    const auto pick = [&random](long low, long high) {
        return static_cast<int>(
            std::uniform_int_distribution<long>(low, std::max(low, high - 1))(random));
    };
    for (char method : {'1', 'T', 'G', 'B'}) {
        const long total = renderWith(false, settings, method, -1).polls;
        std::vector<Stops> cases;
        // One stop in each sixth of the render, then a second within the resume.
        constexpr int kParts = 6;
        for (int part = 0; part < kParts; ++part) {
            const int first = pick(total * part / kParts, total * (part + 1) / kParts);
            cases.push_back({{first}, {}});
            cases.push_back({{first, pick(0, total - first)}, {}});
        }
        const std::vector<std::pair<int16_t, int16_t>> stored = {
            {-1, -1},
            {-32768, -32768},
            {5, 32767},
            {200, 32767},
            {630, 32767},
            {100, 150},
            {319, 199},
            {320, 0},
            {32767, 5},
            {-3, 120},
            {static_cast<int16_t>(pick(-40, 360)), static_cast<int16_t>(pick(-40, 240))}};
        for (const auto& position : stored) cases.push_back({{pick(0, total)}, position});
        for (const Stops& stops : cases) {
            std::ostringstream trace;
            trace << name << ", method " << method << ", keys after";
            for (int p : stops.polls) trace << " " << p;
            if (stops.stored)
                trace << ", stored " << stops.stored->first << "," << stops.stored->second;
            SCOPED_TRACE(trace.str());
            expectSame(renderWith(true, settings, method, stops),
                       renderWith(false, settings, method, stops));
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FastRender, ResumeAnywhere,
                         testing::Range(std::size_t{0}, offCentrePictures().size()));

// A backend that knows which polls find nothing lets the passes take those in one go:
// the same pictures, stopping points and number of polls as polling after every pixel.
TEST(FastRender, PollsTakenInOneGoChangeNothing) {
    const auto all = pictures();
    for (std::size_t p : {std::size_t{0}, std::size_t{5}}) {
        const auto& [name, settings] = all[p];
        for (char method : {'1', 'T', 'G', 'B'}) {
            for (int polls : {-1, 0, 1, 4095, 4096, 4097, 30000}) {
                SCOPED_TRACE(testing::Message() << name << ", method " << method << ", key after "
                                                << polls << " polls");
                const Outcome taken = renderWith(true, settings, method, polls,
                                                 kMode320x200x16.number, 0, 0, 4, true);
                const Outcome each = renderWith(true, settings, method, polls);
                expectSame(taken, each);
                EXPECT_EQ(taken.polls, each.polls);
            }
        }
    }
}

// A fresh single pass plots the runs a backend lets it take in one go as whole columns,
// with their mirror images: on each kind of symmetry, and at sizes where the mirror
// leaves a later region and where it leaves none, the screens are those of plotting
// pixel by pixel.
TEST(FastRender, MirroredRunsAreThePixelsOneByOne) {
    const auto all = pictures();
    for (std::size_t p : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        const auto& [name, settings] = all[p];
        for (int height : {200, 201, 202, 203}) {
            for (int polls : {-1, 4097}) {
                SCOPED_TRACE(testing::Message() << name << ", height " << height << ", key after "
                                                << polls << " polls");
                const Outcome taken = renderWith(true, settings, '1', polls, kMode320x200x16.number,
                                                 321, height, 4, true);
                const Outcome each =
                    renderWith(false, settings, '1', polls, kMode320x200x16.number, 321, height);
                expectSame(taken, each);
            }
        }
    }
}

// Where a mirrored picture leaves a later region, the single pass goes over the earlier
// rows again through its memo; with a backend that lets it take its polls in one go it
// still plots whole column runs there, so the screen changes a few times a column, not
// once a pixel. Heights with and without a later region alike.
TEST(FastRender, RevisitedRowsArePlottedInColumnRuns) {
    for (int height : {200, 201, 202, 203}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        Rig rig(kMode320x200x16.number, 321, height, "{Enter}");
        rig.host.offersQuietPolls = true;
        rig.engine.setThreads(4);
        rig.settings = withDefaults(1, 150);
        const uint64_t before = rig.video.revision();
        rig.render('1', true);
        const uint64_t changes = rig.video.revision() - before;
        EXPECT_LT(changes, rig.evaluated.size() / 8) << rig.evaluated.size() << " evaluated";
    }
}

TEST(FastRender, PosterSurfaceMatchesThePlainPath) {
    // Beyond the video modes' 720 x 480, as `render --size` draws it.
    FractalSettings s = withDefaults(1, 300);
    for (char method : {'1', 'G'}) {
        SCOPED_TRACE(method);
        const Outcome fast = renderWith(true, s, method, -1, kMode640x480x16.number, 1000, 750);
        const Outcome plain = renderWith(false, s, method, -1, kMode640x480x16.number, 1000, 750);
        ASSERT_EQ(fast.screens.size(), 1u);
        EXPECT_TRUE(fast.screens[0] == plain.screens[0]);
        EXPECT_TRUE(fast.evaluated == plain.evaluated);
    }
}

TEST(FastRender, SinglePassStreamsMatchThePlainOnes) {
    // The single pass streams its colours: one thread computes them as they are plotted,
    // and a surface of over a million pixels is streamed in parts, whole and interrupted
    // mid-column and resumed.
    const FractalSettings s = viewWithoutSymmetry(1);
    for (int polls : {-1, 5000}) {
        SCOPED_TRACE(polls);
        expectSame(renderWith(true, s, '1', polls, kMode320x200x16.number, 0, 0, 1),
                   renderWith(false, s, '1', polls));
    }
    FractalSettings big = s;
    big.maxIterations = 30;
    for (int polls : {-1, 500300}) {
        SCOPED_TRACE(polls);
        expectSame(renderWith(true, big, '1', polls, kMode640x480x16.number, 1400, 800),
                   renderWith(false, big, '1', polls, kMode640x480x16.number, 1400, 800));
    }
}

// The predictors run on any number of threads of the pool (two, a few, more than the
// pixels of some batches need) and give what the plain path gives, symmetric or not,
// whole, stopped early, midway or late and resumed, and on a resume position a file
// brings. One test a picture, so that each keeps within its time.
std::vector<std::pair<const char*, FractalSettings>> threadPictures() {
    const auto all = pictures();
    const auto offCentre = offCentrePictures();
    return {all[0], all[1], all[3], offCentre[1], offCentre[3]};
}

class PredictionsOnAnyThreadCount : public testing::TestWithParam<std::size_t> {};

TEST_P(PredictionsOnAnyThreadCount, MatchThePlainPath) {
    const auto [name, settings] = threadPictures()[GetParam()];
    for (char method : {'1', 'T', 'G', 'B'}) {
        const long total = renderWith(false, settings, method, -1).polls;
        const std::vector<Stops> cases = {{{}, {}},
                                          {{1}, {}},
                                          {{static_cast<int>(total / 3)}, {}},
                                          {{static_cast<int>(total * 9 / 10), 5}, {}},
                                          {{static_cast<int>(total / 2)}, {{40, 60}}}};
        for (const Stops& stops : cases) {
            const Outcome plain = renderWith(false, settings, method, stops);
            for (int threads : {2, 3, 16}) {
                SCOPED_TRACE(testing::Message()
                             << name << ", method " << method << ", " << threads
                             << " threads, stops " << stops.polls.size() << " first at "
                             << (stops.polls.empty() ? -1 : stops.polls[0]));
                expectSame(renderWith(true, settings, method, stops, kMode320x200x16.number, 0, 0,
                                      threads),
                           plain);
                if (HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FastRender, PredictionsOnAnyThreadCount,
                         testing::Range(std::size_t{0}, threadPictures().size()));

// What the engine is handed to compute, against what the pass asks for: in a picture
// rendered without a stop, each pixel is computed at most once, and the passes that
// predict hand their pixels over in a few large batches instead of one batch an edge,
// row or pixel.
struct Handed {
    std::size_t batches = 0;   // runs of hand-overs between two requests of the pass
    std::size_t computed = 0;  // pixels handed to the engine
    std::size_t twice = 0;     // of those, pixels handed over before
    std::size_t asked = 0;     // distinct pixels the pass asked for
};

Handed handOvers(const FractalSettings& settings, char method, int threads, int width = 0,
                 int height = 0) {
    auto rig = width > 0 ? std::make_unique<Rig>(kMode640x480x16.number, width, height, "{Enter}")
                         : std::make_unique<Rig>(kMode320x200x16.number, "{Enter}");
    rig->engine.setThreads(threads);
    rig->settings = settings;
    rig->method = method;
    Handed out;
    std::set<std::pair<int, int>> computed;
    std::set<std::pair<int, int>> asked;
    bool lastWasRequest = true;
    RenderEnv env = rig->env();
    env.onCompute = [&](int16_t x, int16_t y) {
        if (lastWasRequest) ++out.batches;
        lastWasRequest = false;
        ++out.computed;
        if (!computed.emplace(x, y).second) ++out.twice;
    };
    env.onEvaluate = [&](int16_t x, int16_t y) {
        lastWasRequest = true;
        asked.emplace(x, y);
    };
    renderPicture(env, true);
    out.asked = asked.size();
    return out;
}

TEST(FastRender, PredictorsHandTheEngineFewLargeBatches) {
    FractalSettings zoom = viewWithoutSymmetry(1);
    zoom.viewLeft = -0.80;
    zoom.viewRight = -0.70;
    zoom.viewTop = 0.05;
    zoom.viewBottom = 0.125;
    zoom.maxIterations = 200;
    // Asked for one by one, these would be an edge, a row or a pixel a batch: thousands.
    // Boundary tracing computes what a walk missed a tile at a time, and guesses the
    // outlines from a coarse grid, so it computes more than it uses.
    struct Limit {
        char method;
        std::size_t batches;
        double computedPerAsked;
    };
    for (const Limit& limit : {Limit{'T', 100, 1.5}, Limit{'G', 100, 1.5}, Limit{'B', 400, 3.0}}) {
        SCOPED_TRACE(limit.method);
        const Handed h = handOvers(zoom, limit.method, 4, 640, 480);
        EXPECT_EQ(h.twice, 0u);
        EXPECT_GE(h.computed, h.asked);
        EXPECT_LE(static_cast<double>(h.computed),
                  static_cast<double>(h.asked) * limit.computedPerAsked)
            << "computed ahead and never asked for";
        EXPECT_LE(h.batches, limit.batches) << h.computed << " pixels";
    }
}

// The single pass and guessing go over the earlier regions of a symmetric picture again,
// asking for their pixels a second time: the engine computes each of them once all the
// same, on one thread as on several.
TEST(FastRender, SymmetricRendersComputeNoPixelTwice) {
    const auto offCentre = offCentrePictures();
    const std::vector<std::pair<const char*, FractalSettings>> chosen = {
        offCentre[0], offCentre[1], offCentre[2], pictures()[1]};
    for (const auto& [name, settings] : chosen) {
        for (char method : {'1', 'G', 'T', 'B'}) {
            for (int threads : {1, 4}) {
                SCOPED_TRACE(testing::Message()
                             << name << ", method " << method << ", " << threads << " threads");
                const Handed h = handOvers(settings, method, threads);
                EXPECT_EQ(h.twice, 0u);
                EXPECT_GE(h.computed, h.asked);
            }
        }
    }
}

// A window whose coordinate tables are exact, on a 65 x 33 surface: steps of 1/16 across
// and 1/8 down from -2 to 2, so that the axes fall on column 32 and row 16 and every row
// (column) past an axis is the exact negation of its mirror image. The mirror leaves a
// later region (row 32, or column 64), over which the single pass and guessing go over
// the whole screen again.
constexpr int kExactWidth = 65;
constexpr int kExactHeight = 33;
FractalSettings exactMirrorView(int16_t type, int16_t outside, int16_t inside) {
    FractalSettings s = withDefaults(type, 40);
    s.viewLeft = -2;
    s.viewRight = 2;
    s.viewTop = -2;
    s.viewBottom = 2;
    s.outsideMethod = outside;
    s.insideMethod = inside;
    s.param1 = 0.25;  // a parameter every colouring of type 4 and 9 reads non-trivially
    return s;
}

// Where a row or column has an exact mirror image, the memo may give it the mirror's
// colour only where that is the colour the pixel computes to: on every type with every
// outside and inside colouring (biomorph marking too), each pass leaves what the plain
// path leaves, the single pass taking its polls in one go or one by one. One test a type,
// so that each keeps within its time.
class ExactMirrorsOfType : public testing::TestWithParam<int16_t> {};

TEST_P(ExactMirrorsOfType, GiveThePlainPicture) {
    const int16_t type = GetParam();
    for (int16_t outside = 1; outside <= 6; ++outside) {
        for (int16_t inside = 1; inside <= 7; ++inside) {
            FractalSettings s = exactMirrorView(type, outside, inside);
            s.biomorph = outside == 2 || outside == 5;
            for (char method : {'1', 'T', 'G', 'B'}) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", outside " << outside
                                                << ", inside " << inside << ", method " << method);
                const Outcome plain = renderWith(false, s, method, -1, kMode320x200x16.number,
                                                 kExactWidth, kExactHeight);
                for (bool quiet : {true, false}) {
                    if (!quiet && method != '1') continue;  // the others plot alike either way
                    expectSame(renderWith(true, s, method, -1, kMode320x200x16.number, kExactWidth,
                                          kExactHeight, 4, quiet),
                               plain);
                }
                if (HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FastRender, ExactMirrorsOfType, testing::Range(int16_t{1}, int16_t{10}));

// The same, stopped in the later pass over the screen and resumed.
TEST(FastRender, ExactMirrorsStoppedLateMatchThePlainPath) {
    for (int16_t type : {1, 4, 5}) {
        const FractalSettings s = exactMirrorView(type, 2, 3);
        for (char method : {'1', 'T', 'G', 'B'}) {
            const long total =
                renderWith(false, s, method, -1, kMode320x200x16.number, kExactWidth, kExactHeight)
                    .polls;
            for (long polls : {total * 2 / 3, total - 40}) {
                SCOPED_TRACE(testing::Message() << "type " << type << ", method " << method
                                                << ", key after " << polls << " polls");
                expectSame(renderWith(true, s, method, static_cast<int>(polls),
                                      kMode320x200x16.number, kExactWidth, kExactHeight, 4, true),
                           renderWith(false, s, method, static_cast<int>(polls),
                                      kMode320x200x16.number, kExactWidth, kExactHeight));
            }
        }
    }
}

// With exact tables, a pass that goes over the mirrored side again takes every colour
// there from its mirror image: nothing past the axis is computed, where the type and its
// colourings keep their colours under the mirror. Where a colouring reads a part the
// mirror turns around (outside method 3 reads v of the Mandelbrot set), or the tables
// are not exact (from -1.2 to 1.2 by repeated addition no row is the negation of its
// mirror's, the axis row itself lying off 0), the pixels there are computed as the
// pass asks for them.
TEST(FastRender, ExactMirrorsAreNotComputedAgain) {
    struct Case {
        const char* name;
        int16_t type, outside, inside;
        bool aboutColumn;
        bool shared;
        double top = -2;  // and the bottom its negation
    };
    const Case cases[] = {
        {"Mandelbrot", 1, 2, 3, false, true},
        {"Lambda (type 5)", 5, 1, 7, false, true},
        {"Phoenix curves, about a column", 4, 3, 6, true, true},
        {"Mandelbrot, outside method 3", 1, 3, 3, false, false},
        {"Mandelbrot, tables not exact", 1, 2, 3, false, false, -1.2},
    };
    for (const Case& c : cases) {
        for (char method : {'1', 'G'}) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            Rig rig(kMode320x200x16.number, kExactWidth, kExactHeight, "{Enter}");
            rig.host.offersQuietPolls = true;
            rig.engine.setThreads(4);
            rig.settings = exactMirrorView(c.type, c.outside, c.inside);
            rig.settings.viewTop = c.top;
            rig.settings.viewBottom = -c.top;
            rig.method = method;
            std::size_t past = 0;  // computed past the axis, on the screen
            RenderEnv env = rig.env();
            env.onCompute = [&](int16_t x, int16_t y) {
                if (x < kExactWidth && y < kExactHeight && (c.aboutColumn ? x > 32 : y > 16))
                    ++past;
            };
            renderPicture(env, true);
            // A shared picture may compute a few pixels past the axis whose mirror images
            // the pass has not asked for yet; computing the mirrored side again is ~1000.
            if (c.shared) {
                EXPECT_LT(past, std::size_t{2 * kExactWidth});
            } else {
                EXPECT_GT(past, std::size_t{kExactWidth * kExactHeight / 3});
            }
        }
    }
}

}  // namespace
}  // namespace vesper::test
