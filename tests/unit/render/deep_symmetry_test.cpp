// Symmetry on the deep path: a picture mirrors about the row (and for Julia the column)
// whose point lies nearest the axis, found in high precision, only where that axis is in
// view; and where a row lies exactly on the axis, the mirrored picture is the one every
// pixel computed by itself gives.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/deepview.h"
#include "render_rig.h"

namespace vesper::test {
namespace {

constexpr int kWidth = 161, kHeight = 121;  // largest column 160, row 120

// k * 2^-1100 in decimals, exactly: k * 5^1100 followed by e-1100. At this depth a
// double holds 0 for every point of the window, so only the exact search finds the axis.
std::string tiny(long k) {
    std::vector<int> digits{static_cast<int>(k < 0 ? -k : k)};  // least significant first
    auto times = [&digits](int f) {
        int carry = 0;
        for (int& d : digits) {
            const int x = d * f + carry;
            d = x % 10;
            carry = x / 10;
        }
        while (carry) {
            digits.push_back(carry % 10);
            carry /= 10;
        }
    };
    times(1);  // spread k over digits
    for (int i = 0; i < 1100; ++i) times(5);
    std::string s = k < 0 ? "-" : "";
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) s += static_cast<char>('0' + *it);
    return s + "e-1100";
}

TEST(DeepSymmetry, MirrorsOnlyAboutAnAxisInViewAndChangesNoPixel) {
    struct Case {
        const char* what;
        int16_t type;
        std::string re, im;  // the centre; the pixel step is 2^-1100
        int16_t kind, axisColumn, axisRow;
    };
    // The top row lies at im - 60 steps, the left column at re - 80 steps.
    const std::vector<Case> cases = {
        {"real axis on row 30", 1, "-1.9", tiny(30), -2, -1, 30},
        {"real axis above the window", 1, "-1.9", tiny(200), -2, -1, -1},
        {"real axis below the window", 1, "-1.9", tiny(-200), -2, -1, 121},
        {"origin at column 50, row 30", 2, tiny(30), tiny(30), -3, 50, 30},
    };
    for (const Case& c : cases) {
        Rig rig(kMode320x200x256.number, kWidth, kHeight, "{Enter}");
        rig.settings.fractalType = c.type;
        applyTypeDefaults(rig.settings);
        rig.settings.param1 = 0;
        rig.settings.param2 = 1;
        rig.settings.insideMethod = 2;  // reads the final point, which mirroring must match
        DeepView view;
        view.centreRe = c.re;
        view.centreIm = c.im;
        view.width = tiny(160);
        view.maxIterations = 4000;
        rig.method = '1';
        RenderEnv env = rig.env();
        env.deep = &view;
        renderPicture(env, true);
        ASSERT_TRUE(rig.engine.deep()) << c.what;
        const SymmetryPlan plan =
            planSymmetry(rig.settings, rig.engine, rig.screenWidth, rig.screenHeight);
        EXPECT_EQ(plan.kind, c.kind) << c.what;
        if (c.type == 2) {
            EXPECT_EQ(plan.axisColumn, c.axisColumn) << c.what;
        }
        EXPECT_EQ(plan.axisRow, c.axisRow) << c.what;
        std::vector<int> seen;
        int differing = 0;
        for (int16_t y = 0; y < kHeight; ++y)
            for (int16_t x = 0; x < kWidth; ++x) {
                const int own = rig.engine.evaluatePixel(x, y);
                if (own != rig.at(x, y)) ++differing;
                if (seen.size() < 8 && std::find(seen.begin(), seen.end(), own) == seen.end())
                    seen.push_back(own);
            }
        EXPECT_EQ(differing, 0) << c.what;
        EXPECT_GT(seen.size(), 3u) << c.what << ": a picture with structure";
    }
}

}  // namespace
}  // namespace vesper::test
