// The way back: every window rendered in this run, newest last, and the window title
// that names the current one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/deepview.h"
#include "engine/deepwindow.h"
#include "engine/settings.h"

namespace vesper {

struct Session;

// What a zoom, the map/set toggle or a load changes; the colouring, the iteration limit
// and the mode stay as the user set them.
struct WindowRecord {
    int16_t fractalType = 1;
    double param1 = 0;
    double param2 = 0;
    double viewLeft = 0;
    double viewRight = 0;
    double viewTop = 0;
    double viewBottom = 0;
    bool fullView = true;
    DeepView deep;  // the same window in high precision, with the wide limit
    bool operator==(const WindowRecord&) const = default;
};

// Bounded only by memory: a record is a few numbers.
using WindowHistory = std::vector<WindowRecord>;

// The record of the settings as they stand.
WindowRecord currentWindow(const FractalSettings& settings, bool fullView);

// "Vesperlyn - Mandelbrot set, centre (-0.5, 0), width 4": the centre with enough
// decimals to tell apart points a thousandth of the width apart.
std::string windowTitle(const FractalSettings& settings);

// A picture of the current window is about to be shown: it becomes the newest step
// (unless it is the newest already) and the title names it.
void recordWindow(Session& session);

// Goes back one step: the newest is dropped and the settings take the one before, whose
// title is shown. False, changing nothing, when there is nothing to go back to.
bool stepBack(Session& session);

}  // namespace vesper
