// The menu screen: the bar of eight items on row 1 and the pull-down box under each of
// the first five, which marks the current choice of one setting and changes it on Enter.
// Everything is worked with single key codes read into lastKey; the mouse (a press of the
// left button) does the same things where a user would point: a bar item opens its box
// (or, for Render, Txtrender and Load file, is chosen), a row acts as Enter on it, and a
// press outside the open box closes it and leaves the bar waiting.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/videomodes.h"
#include "ui/session.h"

namespace vesper {

using MenuTable = std::array<std::string_view, 10>;

inline constexpr MenuTable kMainMenuItems = {"Numbers", "Fractal", "Mode",      "Outside",
                                             "Inside",  "Render",  "Txtrender", "Load file",
                                             "Exit",    ""};
inline constexpr MenuTable kNumberLabels = {
    "Param #1:", "Param #2:", "left=", "right=", "top=", "bottom=", "max iterations=", "", "", ""};
inline constexpr MenuTable kFractalNames = {
    "Mandelbrot set",   "Julia sets",       "Phoenix map",         "Phoenix curves",  "Dragon map",
    "Self-sqd dragons", "Newton:z*z*z-1=0", "Newton:z*z*z-2z-5=0", "Attractor Basin", ""};
inline constexpr MenuTable kVideoModeNames = [] {
    MenuTable names = {"", "", "", "", "", "", "", "", "", ""};
    for (std::size_t i = 0; i < kVideoModes.size(); ++i) names[i] = kVideoModes[i].menuName;
    return names;
}();
// The same with the Window row, when the program was started to offer it.
inline constexpr MenuTable kVideoModeNamesWithWindow = [] {
    MenuTable names = kVideoModeNames;
    names[kVideoModes.size()] = kWindowMode.menuName;
    return names;
}();
inline constexpr MenuTable kOutsideNames = {
    "Waves",          "Real",      "Imaginary", "Multiply", "Sum", "Fill with color ",
    "Decomposition-", "Biomorph-", "Quit",      ""};
inline constexpr MenuTable kInsideNames = {
    "Decomposition-",     "Waves", "bof60", "bof61", "Fill with color ", "Attractor Coloring",
    "Epsilon Star Cross", "",      "",      ""};

// Dispatch codes the bar returns in mainMenuSelection (the chosen item lowered by one).
inline constexpr int16_t kDispatchRender = 5;
inline constexpr int16_t kDispatchTxtrender = 6;
inline constexpr int16_t kDispatchLoadFile = 7;

// Runs the bar until Render, Txtrender or Load file is chosen with Enter, or Escape is
// pressed anywhere on the menus (lastKey is then 27).
void menuBar(Session& session);

// Runs one pull-down box until Left, Right or Escape (left in lastKey), or a press of the
// mouse outside it. mainMenuSelection (1..5) says which menu it is; `choice` is the setting
// it marks and sets, or null. Returns 0 after a key, the bar item 1..8 pressed on, or
// kPressedOutside; the box is closed in every case.
inline constexpr int kPressedOutside = -1;
int pullDownMenu(Session& session, int x1, int y1, int x2, int y2, const MenuTable& items,
                 int16_t* choice);

// The bar item (1..8) under text cell (x, y), 0 when none.
int barItemAt(int x, int y);

// What row `row` of menu `menu` shows after its entry ("" for none).
std::string menuRowValue(const Session& session, int menu, int row);

}  // namespace vesper
