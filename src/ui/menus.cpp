// The menu bar and its five pull-down boxes. The bar and a box are redrawn completely
// after every key; a box remembers nothing between openings except through the
// settings it changes, and closing it repaints the backdrop it covered.
#include "ui/menus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/keys.h"
#include "ui/entry.h"

namespace vesper {

namespace {

using namespace keys;

constexpr uint8_t kBlack = 0;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kLightBlue = 9;

constexpr int kBarItems = 8;

// These are the values of mainMenuSelection whose bar items open a box; items 6 to 8 have none and
// are carried out by leaving menuBar.
enum Menu { kNumbers = 1, kFractal = 2, kMode = 3, kOutside = 4, kInside = 5 };

// Formats a single value of whatever type `format` expects. snprintf returns the full length even
// when the buffer is too short, so a second pass can be given exactly the room it needs.
std::string formatted(const char* format, auto value) {
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(n));
    // One more than the length, for the terminator that snprintf writes; the resize below takes it
    // off again. 1e300 with 8 decimals needs 310 characters.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');  // huge reals in fixed notation
    std::snprintf(big.data(), big.size(), format, value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// Numbers are shown in a field at least 6 wide; the values are always wider already,
// but keep the rule where it stands.
std::string inField6(std::string text) {
    if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
    return text;
}

std::string realValue(double v) { return inField6(formatted("%8.8f", v)); }
std::string onOff(bool on) { return on ? "YES" : "NO"; }
std::string plain(int v) { return std::to_string(v); }

bool leavesBox(uint8_t key) { return key == kRight || key == kLeft || key == kEscape; }

// Carries out a row, counted from 1, for Enter and for a mouse press alike. Entries made here
// reset an Escape to the neutral key, so cancelling a number does not also close the box that
// pullDownMenu is running.
void rowAction(Session& session, int menu, int row) {
    FractalSettings& s = session.settings;
    switch (menu) {
        case kNumbers:
            switch (row) {
                case 1:
                    inputReal(session, "First Parameter", s.param1);
                    break;
                case 2:
                    inputReal(session, "Second Parameter", s.param2);
                    break;
                case 3:
                    inputReal(session, "Left screen value", s.viewLeft);
                    break;
                case 4:
                    inputReal(session, "Right screen value", s.viewRight);
                    break;
                case 5:
                    inputReal(session, "Top screen value", s.viewTop);
                    break;
                case 6:
                    inputReal(session, "Bottom screen value", s.viewBottom);
                    break;
                case 7:
                    inputInteger(session, "Maximum iterations", s.maxIterations);
                    break;
                default:
                    break;
            }
            break;
        case kFractal:
            // The row number is stored as the type itself, so the order of kFractalNames must
            // follow the type numbers. The mode box and the method rows store their rows in the
            // same way.
            s.fractalType = static_cast<int16_t>(row);
            applyTypeDefaults(s);
            break;
        case kMode:
            s.videoModeIndex = static_cast<int16_t>(row);
            break;
        case kOutside:
            // Rows 1 to 6 exclude each other and become the method. Rows 7 and 8 are switches of
            // their own and leave the method as it is.
            if (row <= 5) {
                s.outsideMethod = static_cast<int16_t>(row);
            } else if (row == 6) {
                inputInteger(session, "Outside fill color", s.outsideFillColor);
                // Set even when the entry was cancelled: Escape keeps the old colour but still
                // selects the fill.
                s.outsideMethod = 6;
            } else if (row == 7) {
                s.outsideDecomposition = !s.outsideDecomposition;
                // The division is asked for only when the switch goes on. Escape then keeps the
                // previous division, and the decomposition stays on.
                if (s.outsideDecomposition) {
                    inputInteger(session, "Decomp division", s.outsideDecompDivision,
                                 IntegerKind::DecompDivision);
                }
            } else if (row == 8) {
                s.biomorph = !s.biomorph;
            }
            break;
        case kInside:
            if (row == 1) {
                inputInteger(session, "Decomp division", s.insideDecompDivision,
                             IntegerKind::DecompDivision);
            } else if (row == 5) {
                inputInteger(session, "Inside fill color", s.insideFillColor);
            }
            // Every row of this box is a method. Rows 1 and 5 ask for their number first, and
            // cancelling that entry does not cancel the choice.
            s.insideMethod = static_cast<int16_t>(row);
            break;
        default:
            break;
    }
}

}  // namespace

// The text that follows a row's label, empty where a row has no value to show. Its row numbers
// must match those of rowAction, or a row would show one setting and change another.
std::string menuRowValue(const Session& session, int menu, int row) {
    const FractalSettings& s = session.settings;
    switch (menu) {
        case kNumbers:
            switch (row) {
                case 1:
                    return realValue(s.param1);
                case 2:
                    return realValue(s.param2);
                case 3:
                    return realValue(s.viewLeft);
                case 4:
                    return realValue(s.viewRight);
                case 5:
                    return realValue(s.viewTop);
                case 6:
                    return realValue(s.viewBottom);
                case 7:
                    return inField6(formatted("%7d", static_cast<int>(s.maxIterations)));
                default:
                    return {};
            }
        case kOutside:
            if (row == 6) return plain(s.outsideFillColor);
            // One row shows both the switch and its number: the division while the decomposition
            // is on, "NO" while it is off.
            if (row == 7) return s.outsideDecomposition ? plain(s.outsideDecompDivision) : "NO";
            if (row == 8) return onOff(s.biomorph);
            return {};
        case kInside:
            if (row == 1) return plain(s.insideDecompDivision);
            if (row == 5) return plain(s.insideFillColor);
            return {};
        default:
            return {};
    }
}

// Gives the bar item under a cell, or 0 for none. Each item is ten columns wide, counted from 1:
// column 10 gives 9 / 10 + 1 = 1, column 11 gives 2 and column 80 gives 8.
int barItemAt(int x, int y) {
    if (y != 1 || x < 1 || x > kBarItems * 10) return 0;
    return (x - 1) / 10 + 1;
}

// Runs one box until it is left. It returns 0 when a key closed it, with lastKey telling which;
// otherwise the bar item that was pressed, or kPressedOutside. `choice`, where given, points at
// the setting whose row is shown in blue; it is read again on each redraw, so a new choice shows
// at once.
int pullDownMenu(Session& session, int x1, int y1, int x2, int y2, const MenuTable& items,
                 int16_t* choice) {
    Video& video = session.video();
    // Widen the box to its longest entry, then make room for the frame.
    for (std::string_view entry : items) {
        const int length = static_cast<int>(entry.size());
        // An entry of 20 characters in a box from column 11 to 19 moves x2 to 32, and the step
        // below makes it 33. That leaves 21 inner columns, one more than the entry.
        if (length + 1 > std::abs(x1 - x2)) x2 = x1 + length + 1;
    }
    ++x2;
    ++y2;
    // Also limited by the table, so that no row reads past its end. The fractal box, called with
    // rows 2 and 11, ends at 12 and has 12 - 2 - 1 = 9 rows.
    const int rows = std::min(std::abs(y2 - y1) - 1, static_cast<int>(items.size()));
    const int width = x2 - x1 - 1;  // inner columns x1 + 1 .. x2 - 1
    // The selection names the open box and does not change while it is open; both the values shown
    // and the actions go by it.
    const int menu = session.mainMenuSelection;

    video.textColor(kBlack);
    video.textBackground(kLightGrey);
    drawFrame(video, x1, y1, x2, y2);
    fillCells(video, session.backdropCells, session.textRows, x1 + 1, y1 + 1, x2 - 1, y2 - 1, 219);

    int highlight = 1;
    for (;;) {
        for (int r = 1; r <= rows; ++r) {
            uint8_t fg = r == highlight ? kLightGrey : kBlack;
            const uint8_t bg = r == highlight ? kBlack : kLightGrey;
            // Comes after the highlight's colour and replaces it, so a chosen row under the
            // highlight is blue on black.
            if (choice != nullptr && *choice == r) fg = kLightBlue;
            video.textColor(fg);
            video.textBackground(bg);
            std::string text(items[static_cast<std::size_t>(r - 1)]);
            text += menuRowValue(session, menu, r);
            // The blanks wipe out what a longer value left behind, for instance when "255" gives
            // way to "NO".
            if (static_cast<int>(text.size()) < width)
                text.append(static_cast<std::size_t>(width) - text.size(), ' ');
            video.gotoXY(x1 + 1, y1 + r);
            video.writeText(text);
        }

        int left = 0;  // why the box closes, when the mouse closes it
        const InputEvent input = session.readCommandInput();
        if (input.isMouse) {
            const MouseEvent& m = input.mouse;
            const bool inBox = m.x >= x1 && m.x <= x2 && m.y >= y1 && m.y <= y2;
            if (m.kind == MouseEvent::Kind::Press && m.button == kLeftButton) {
                // The bar is tested before the box because it lies outside it; the other way
                // round, a press on another item would merely count as outside.
                if (const int item = barItemAt(m.x, m.y); item != 0) {
                    // Pressing the name of the box that is already open changes nothing.
                    if (item != menu) left = item;
                } else if (!inBox) {
                    left = kPressedOutside;
                } else if (m.x > x1 && m.x < x2 && m.y > y1 && m.y <= y1 + rows) {
                    // With y1 at 2, a press on screen row 5 is row 3 of the box. The condition
                    // above leaves out the frame, so the highlight stays within 1 to `rows`.
                    highlight = m.y - y1;
                    rowAction(session, menu, highlight);
                }
            } else if (m.kind == MouseEvent::Kind::Wheel && inBox) {
                // Positive notches move the highlight up. It stops at the first and last row, as
                // with the arrow keys, and does not wrap.
                highlight = std::clamp(highlight - m.notches, 1, rows);
            }
        } else if (input.code == 0) {
            // An extended key arrives as 0 followed by its scan code, so a second read is needed.
            // Up and Down are used here; Left and Right are noticed through lastKey at the end of
            // the pass.
            const uint8_t scan = session.readKey();
            if (scan == kUp && highlight > 1) --highlight;
            if (scan == kDown && highlight < rows) ++highlight;
        } else if (input.code == kEnter) {
            // Enter acts on the row and leaves the box open, so several settings can be changed in
            // one visit.
            rowAction(session, menu, highlight);
        }

        // A mouse press is reported through `left`, a key through lastKey, which menuBar looks at
        // again to move along the bar or to return.
        if (left != 0 || leavesBox(session.lastKey)) {
            video.textColor(kLightGrey);
            video.textBackground(kBlack);
            fillCells(video, session.backdropCells, session.textRows, x1, y1, x2, y2, 223);
            return left;
        }
    }
}

// Runs the bar until a command is chosen or Escape is pressed, opening the box of the current item
// on each pass. On return mainMenuSelection is one less than the item's number, so item 6 comes
// back as 5.
void menuBar(Session& session) {
    Video& video = session.video();
    bool waiting = false;  // a press outside the box closed it: the bar waits without one
    for (;;) {
        video.textBackground(kBlack);
        video.textColor(kLightGrey);
        fillCells(video, session.backdropCells, session.textRows, 1, 1, 80, 1, 219);
        const int current = session.mainMenuSelection;
        for (int i = 1; i <= kBarItems; ++i) {
            video.textColor(i == current ? kLightGrey : kBlack);
            video.textBackground(i == current ? kBlack : kLightGrey);
            video.gotoXY((i - 1) * 10 + 1, 1);
            video.writeText(kMainMenuItems[static_cast<std::size_t>(i - 1)]);
        }

        int pressed = 0;  // what the mouse pressed on: a bar item, or outside the box
        // While waiting, 0 leads to the default branch, which reads the input itself, just as for
        // items 6 to 8.
        switch (waiting ? 0 : current) {
            case kNumbers:
                pressed = pullDownMenu(session, 1, 2, 30, 9, kNumberLabels, nullptr);
                break;
            case kFractal:
                pressed = pullDownMenu(session, 11, 2, 19, 11, kFractalNames,
                                       &session.settings.fractalType);
                break;
            case kMode:
                // The table and the box height go together: bottom row 10 makes room for eight
                // modes, 9 for seven.
                if (video.windowModeOffered())
                    pressed = pullDownMenu(session, 21, 2, 29, 10, kVideoModeNamesWithWindow,
                                           &session.settings.videoModeIndex);
                else
                    pressed = pullDownMenu(session, 21, 2, 29, 9, kVideoModeNames,
                                           &session.settings.videoModeIndex);
                break;
            case kOutside:
                pressed = pullDownMenu(session, 31, 2, 39, 10, kOutsideNames,
                                       &session.settings.outsideMethod);
                break;
            case kInside:
                pressed = pullDownMenu(session, 41, 2, 49, 9, kInsideNames,
                                       &session.settings.insideMethod);
                break;
            default: {
                const InputEvent input = session.readCommandInput();
                if (input.isMouse) {
                    const MouseEvent& m = input.mouse;
                    if (m.kind == MouseEvent::Kind::Press && m.button == kLeftButton)
                        pressed = barItemAt(m.x, m.y);
                } else if (input.code == 0) {
                    // Down opens the box of a bar left waiting, as it would be open.
                    if (session.readKey() == kDown && waiting) waiting = false;
                } else if (input.code == kEnter && waiting) {
                    // Waiting begins only when a box is closed, so the current item is one of 1 to
                    // 5 and its box opens again on the next pass.
                    waiting = false;
                    continue;
                }
                break;
            }
        }

        if (pressed == kPressedOutside) {
            // The selection stays, so the bar still highlights the item whose box was closed.
            waiting = true;
            continue;
        }
        if (pressed > 0) {
            waiting = false;
            session.mainMenuSelection = static_cast<int16_t>(pressed);
            // Items 6 to 8 have no box, so the press is the whole choice. A press in column 65 is
            // item 7 and returns with the selection at 6.
            if (pressed > 5) {  // chosen as Enter chooses it
                --session.mainMenuSelection;
                return;
            }
            continue;
        }
        // Moving along the bar ends the waiting, so the next item's box opens as usual.
        if (session.lastKey == kLeft || session.lastKey == kRight) waiting = false;

        if (session.lastKey == kLeft || session.lastKey == kRight) {
            // Wraps round at both ends: Left from 1 gives 0 and then 8, Right from 8 gives 9 and
            // then 1.
            int next = current + (session.lastKey == kLeft ? -1 : 1);
            if (next < 1) next = kBarItems;
            if (next > kBarItems) next = 1;
            session.mainMenuSelection = static_cast<int16_t>(next);
        }

        // Enter counts only on the items without a box, since inside a box it has already acted on
        // a row. Escape leaves from any item: one that closed a box is still in lastKey here and
        // ends the bar as well.
        if ((session.lastKey == kEnter && session.mainMenuSelection > 5) ||
            session.lastKey == kEscape) {
            --session.mainMenuSelection;
            return;
        }
    }
}

}  // namespace vesper
