// The pass methods on the deep path, for every type: the picture does not depend on the
// number of threads that compute it, and the single pass shows what every pixel
// computed by itself gives.
#include <set>
#include <string>
#include <vector>

#include "engine/deepview.h"
#include "render_rig.h"

namespace vesper::test {
namespace {

constexpr int kWidth = 161, kHeight = 121;

struct Case {
    int16_t type;
    double p1, p2;
    const char* re;  // the centre: a point beside a repelling cycle, or on a Julia set,
    const char* im;  // whose neighbourhood has structure at every depth
    int32_t iterations;
    // The Basin's cycle lies on the bail-out circle of 4: with biomorph marking it is 100,
    // and the marking gives its escaping neighbours one colour whatever their counts.
    bool biomorph = false;
    int width = kWidth, height = kHeight;
};

// Windows 1e-30 wide, whose pixels the double path cannot tell apart. (The Newton types
// run the same direct loop as the direct path of the others, and slowly.)
const Case kCases[] = {
    {1, 0, 0, "3e-31", "1.0000000000000000000000000000001", 400},
    {2, 0, 1, "3e-31", "1.0000000000000000000000000000001", 400},
    // The Phoenix set by its edge (along c at f = -0.5), where perturbation gives most
    // pixels and the direct path the few whose tests its error bound leaves unsure.
    {3, 0, 0, "-1.3239643564528504553837800776578490418143608098099706", "-0.5", 400},
    {4, -1, 2, "3e-31", "1.0000000000000000000000000000001", 400},
    {5, 0, 0, "-0.6004851804402408383178196414990427771", "1.2496210676876531737592088948857028880",
     300},
    {6, 5.25, 0, "0.2380952380952380952380952380952380952", "1e-31", 200},
    {9, 0, 0, "-0.9999999999999999999999999999997", "1.7320508075688772935274463415058723669", 300,
     true},
};

// One test a type, so that each keeps within its time under the sanitizers.
class DeepPasses : public testing::TestWithParam<Case> {};

TEST_P(DeepPasses, EveryMethodGivesOnePictureOnAnyThreadCount) {
    const Case& c = GetParam();
    {
        DeepView view;
        view.centreRe = c.re;
        view.centreIm = c.im;
        view.width = "1e-30";
        view.maxIterations = c.iterations;
        for (const char method : {'1', 'T', 'G', 'B'}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " method " << method);
            std::vector<std::vector<uint8_t>> screens;
            for (const int threads : {1, 5}) {
                Rig rig(kMode320x200x256.number, c.width, c.height, "{Enter}");
                rig.settings.fractalType = c.type;
                applyTypeDefaults(rig.settings);
                rig.settings.param1 = c.p1;
                rig.settings.param2 = c.p2;
                rig.settings.insideMethod = 2;  // reads the final point
                rig.settings.biomorph = c.biomorph;
                rig.settings.outsideMethod = 1;  // the count
                rig.engine.setThreads(threads);
                rig.method = method;
                RenderEnv env = rig.env();
                env.deep = &view;
                renderPicture(env, true);
                ASSERT_TRUE(rig.engine.deep());
                screens.push_back(rig.screen());
                if (method != '1' || threads == 1) continue;
                int differing = 0;
                std::set<int> seen;
                for (int16_t y = 0; y < c.height; y += 3)
                    for (int16_t x = 0; x < c.width; x += 3) {
                        const int own = rig.engine.evaluatePixel(x, y);
                        if (own != rig.at(x, y)) ++differing;
                        seen.insert(own);
                    }
                EXPECT_EQ(differing, 0);
                if (!c.biomorph) {
                    EXPECT_GT(seen.size(), 3u) << "a picture with structure";
                }
            }
            EXPECT_EQ(screens[1], screens[0]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, DeepPasses, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return "type" + std::to_string(info.param.type);
                         });

// Deep pixels are slow: boundary tracing on several cores computes ahead little more than
// its walks ask for, on a picture of wide bands whose outlines cross many of its cells,
// and in one go: a pixel the prediction missed is computed by the walk itself, not with
// a tile around it that wakes every core (some hundred times here).
TEST(DeepPasses, BoundaryTracingComputesLittleAheadOnDeepPictures) {
    DeepView view;
    view.centreRe = "3e-26";
    view.centreIm = "1.00000000000000000000000001";
    view.width = "1e-25";
    view.maxIterations = 900;
    Rig rig(kMode320x200x256.number, 640, 480, "{Enter}");
    rig.settings.fractalType = 4;
    applyTypeDefaults(rig.settings);
    rig.settings.param1 = -1;
    rig.settings.param2 = 2;
    rig.engine.setThreads(5);
    rig.method = 'B';
    std::set<std::pair<int, int>> computed, asked;
    // Runs of more than one pixel handed to the engine between two requests of the walks:
    // the batches the cores share.
    std::size_t shared = 0, run = 0;
    RenderEnv env = rig.env();
    env.deep = &view;
    env.onCompute = [&](int16_t x, int16_t y) {
        if (++run == 2) ++shared;
        computed.emplace(x, y);
    };
    env.onEvaluate = [&](int16_t x, int16_t y) {
        run = 0;
        asked.emplace(x, y);
    };
    renderPicture(env, true);
    ASSERT_TRUE(rig.engine.deep());
    // Under 4 here; the surroundings of the double path's predictor make it about 6.
    EXPECT_GE(computed.size(), asked.size());
    EXPECT_LE(computed.size(), 5 * asked.size());
    EXPECT_LE(shared, 2u) << "the coarse grid and the outlines' cells";
}

}  // namespace
}  // namespace vesper::test
