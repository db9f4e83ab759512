// The history of windows.
#include "ui/history.h"

#include "ui/session.h"

namespace vesper {

WindowRecord currentWindow(const FractalSettings& s, bool fullView) {
    return WindowRecord{s.fractalType, s.param1,  s.param2,     s.viewLeft,
                        s.viewRight,   s.viewTop, s.viewBottom, fullView};
}

void recordWindow(Session& session) {
    const WindowRecord now = currentWindow(session.settings, session.fullView);
    if (session.history.empty() || !(session.history.back() == now)) session.history.push_back(now);
}

bool stepBack(Session& session) {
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
    return true;
}

}  // namespace vesper
