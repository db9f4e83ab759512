// The history of windows and the title that names the current one.
#include "ui/history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/deepzoom.h"
#include "ui/menus.h"
#include "ui/session.h"

namespace vesper {

namespace {

// Fixed notation with `decimals` places, trailing zeros (and a bare point) removed.
std::string trimmed(double v, int decimals) {
    // Infinities and NaN have no decimals to trim and come out as words.
    if (!std::isfinite(v)) return std::to_string(v);
    // Large enough for the longest double: 309 digits, a sign, a point and the 20 decimals
    // windowTitle asks for at most.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string text = buffer;
    // Zeros are stripped only behind a point; without this test "100" would shrink to "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative value rounds to "-0.000" and is trimmed to "-0".
    if (text == "-0") text = "0";
    return text;
}

}  // namespace

// Leaves the deep window at its default; recordWindow fills it in after syncing.
WindowRecord currentWindow(const FractalSettings& s, bool fullView) {
    return WindowRecord{s.fractalType, s.param1,     s.param2, s.viewLeft, s.viewRight,
                        s.viewTop,     s.viewBottom, fullView, {}};
}

std::string windowTitle(const FractalSettings& s) {
    const double width = s.viewRight - s.viewLeft;
    int decimals = 4;
    // Width 4 gives 0 + 3 = 3 decimals, width 0.05 gives 2 + 3 = 5. A zero or non-finite width has
    // no usable logarithm and keeps the 4.
    if (std::isfinite(width) && width != 0)
        decimals = static_cast<int>(std::ceil(-std::log10(std::fabs(width)))) + 3;
    if (decimals < 1) decimals = 1;
    if (decimals > 20) decimals = 20;
    const double centreX = s.viewLeft + width / 2;
    const double centreY = s.viewTop + (s.viewBottom - s.viewTop) / 2;
    std::string name;
    if (s.fractalType >= 1 && s.fractalType <= 9)
        name = std::string(kFractalNames[static_cast<std::size_t>(s.fractalType - 1)]);
    else
        name = "type " + std::to_string(s.fractalType);
    char widthText[64];
    std::snprintf(widthText, sizeof widthText, "%.6g", width);
    return "Vesperlyn - " + name + ", centre (" + trimmed(centreX, decimals) + ", " +
           trimmed(centreY, decimals) + "), width " + widthText;
}

void recordWindow(Session& session) {
    // Synced first, so the record's deep window belongs to the same edges as its doubles.
    syncDeepWindow(session);
    WindowRecord now = currentWindow(session.settings, session.fullView);
    now.deep = session.deep;
    // The comparison includes the deep window, so two deep zooms whose edges round to the same
    // doubles still count as separate steps.
    if (session.history.empty() || !(session.history.back() == now)) session.history.push_back(now);
    session.pc.host.setTitle(windowTitle(session.settings));
}

bool stepBack(Session& session) {
    // The newest record is the window on screen, so going back takes a second one beneath it.
    if (session.history.size() < 2) return false;
    session.history.pop_back();
    const WindowRecord& r = session.history.back();
    FractalSettings& s = session.settings;
    s.fractalType = r.fractalType;
    s.param1 = r.param1;
    s.param2 = r.param2;
    s.viewLeft = r.viewLeft;
    s.viewRight = r.viewRight;
    s.viewTop = r.viewTop;
    s.viewBottom = r.viewBottom;
    session.fullView = r.fullView;
    // The deep window comes back with its doubles, the wide limit with it.
    session.deep = r.deep;
    session.deepScreenWidth = session.screenWidth;
    session.deepScreenHeight = session.screenHeight;
    if (r.deep.maxIterations > 0)
        s.maxIterations = static_cast<int16_t>(std::min<int64_t>(r.deep.maxIterations, 32767));
    session.pc.host.setTitle(windowTitle(s));
    return true;
}

}  // namespace vesper
