// The post-render menu: seven actions drawn over the picture's top-left corner, whose
// pixels wait in menuSaveBuffer and are put back whenever an action needs the whole
// picture. The loop tests lastKey after every action, so a "7" that ends a view, stops
// cycling, interrupts a render or closes its time box also leaves the menu.
//
// Beyond the seven keys: Backspace and a right click go back to the window rendered
// before; with the left button a drag zooms to the rectangle dragged, a click zooms in 2x
// about the point (a click on a menu line chooses it), and the wheel zooms 2x per notch
// keeping the point under the pointer. Each new window renders afresh as "1" does.
#include "ui/postrender.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "palette/palette.h"
#include "platform/keys.h"
#include "ui/deepzoom.h"
#include "ui/history.h"
#include "ui/save.h"
#include "ui/zoom.h"

namespace vesper {

namespace {

constexpr int kCornerRight = 250, kCornerBottom = 75;  // the area under the menu
constexpr int kPromptBottom = 15;                      // the strip of the file-name prompt
// Those sizes as drawn: a large Window mode draws the menu and its text larger.
int scaled(const Video& video, int size) { return size * video.uiScale(); }
constexpr std::size_t kMaxFileName = 255;
using namespace keys;

struct MenuLine {
    const char* text;
    int y;
};
constexpr MenuLine kMenuLines[] = {
    {"  1. Zoom and rerender", 0},
    {"  2. Save as X-Paint file", 10},
    {"  3. View", 20},
    {"  4. Cycle Palette", 30},
    {"  5. Resume", 40},
    {"  6. Map / Set Toggle", 50},
    {"  7. Quit to main menu", 60},
};

void drawMenu(Video& video) {
    video.setColor(0);
    video.rectangle(3, 0, 0, scaled(video, kCornerRight), scaled(video, kCornerBottom));
    video.setColor(3);
    for (const MenuLine& line : kMenuLines) {
        video.moveTo(0, scaled(video, line.y));
        video.outText(line.text);
    }
}

void restoreCorner(Session& s) {
    if (!s.menuSaveBuffer.empty()) s.pc.video.putImage(0, 0, s.menuSaveBuffer);
}

void saveCorner(Session& s) {
    const Video& video = s.pc.video;
    video.getImage(0, 0, scaled(video, kCornerRight), scaled(video, kCornerBottom),
                   s.menuSaveBuffer);
}

void clearScreen(Session& s) {
    s.pc.video.setColor(0);
    s.pc.video.rectangle(3, 0, 0, s.screenWidth, s.screenHeight);
}

// One line of text in the prompt strip, erased first.
void writeStrip(Video& video, int colour, std::string_view text) {
    video.setColor(0);
    video.rectangle(3, 0, 0, scaled(video, kCornerRight), scaled(video, kPromptBottom));
    video.setColor(colour);
    video.moveTo(0, 0);
    video.outText(text);
}

// Redraws the typed name after the prompt, with a cursor mark. A name too long for
// the strip shows its end, so the echo never reaches past the saved corner.
void echoName(Video& video, int x0, const std::string& name) {
    const int right = scaled(video, kCornerRight);
    video.setColor(0);
    video.rectangle(3, x0, 0, right, scaled(video, kPromptBottom));
    std::string shown = name + "_";
    std::size_t skip = 0;
    while (skip < name.size() && x0 + video.textWidth(std::string_view(shown).substr(skip)) > right)
        ++skip;
    video.setColor(1);
    video.moveTo(x0, 0);
    video.outText(std::string_view(shown).substr(skip));
}

// Reads the file name for Save, echoing it on the graphics screen. Enter ends it;
// Backspace removes a character; Escape gives up (false). Keys without a character
// are ignored, as is anything past 255 characters.
bool readFileName(Session& s, std::string& name) {
    Video& video = s.pc.video;
    const std::string_view label = "Enter file name";
    writeStrip(video, 1, label);
    const int x0 = video.textWidth(std::string(label) + " ");
    name.clear();
    echoName(video, x0, name);
    for (;;) {
        const uint8_t key = s.pc.readCommandKey();
        s.lastKey = key;
        if (key == kEnter) return true;
        if (key == kEscape) {
            s.lastKey = kNeutralKey;
            return false;
        }
        if (key == 0) {
            s.lastKey = s.pc.readKey();  // the scan code of an arrow or function key
            continue;
        }
        if (key == kBackspace) {
            if (!name.empty()) name.pop_back();
        } else if (key >= 32 && key < 127 && name.size() < kMaxFileName) {
            name.push_back(static_cast<char>(key));
        } else {
            continue;
        }
        echoName(video, x0, name);
    }
}

void saveAction(Session& s) {
    std::string name;
    const bool entered = readFileName(s, name);
    restoreCorner(s);  // the saved picture must not contain the prompt
    if (!entered) return;
    if (name.empty()) {
        // A file called only ".FRC" is not what anyone meant.
        writeStrip(s.pc.video, 1, "No name: nothing saved");
        s.lastKey = s.pc.readKey();
        restoreCorner(s);
        return;
    }
    s.fileName = name;
    RenderEnv env = s.renderEnv();
    saveFiles(s.fileName, env, s.fullView);
}

void rerender(Session& s, bool fresh) {
    RenderEnv env = s.renderEnv();
    renderPicture(env, fresh);
    saveCorner(s);
}

// Twice the iteration limit, and the picture again. Past 32767 only a window too small
// for doubles can use the limit (the double path counts in 16 bits), so there it stops.
void doubleLimit(Session& s) {
    syncDeepWindow(s);
    const bool deep = Engine::needsDeep(s.deep, s.screenWidth, s.screenHeight);
    if (!deep && iterationLimit(s) >= 32767) return;
    if (!doubleIterationLimit(s)) return;
    if (!deep && s.deep.maxIterations > 0) s.deep.maxIterations = 0;  // 32767 then
    restoreCorner(s);
    clearScreen(s);
    rerender(s, true);
}

// A new window chosen with the mouse: rendered as "1" renders the keyboard's choice.
void renderZoomed(Session& s) {
    s.fullView = false;
    s.pc.video.setWriteMode(WriteMode::Xor);  // where the keyboard's selection leaves it
    recordWindow(s);
    clearScreen(s);
    rerender(s, true);
}

void goBack(Session& s) {
    restoreCorner(s);
    if (!stepBack(s)) return;  // the first picture: nothing before it
    clearScreen(s);
    rerender(s, true);
}

constexpr int kClickSlack = 2;  // pixels a click may wander and still be a click

// The key that menu line (x, y) stands for, or 0 off the lines.
uint8_t menuLineAt(Video& video, int x, int y) {
    for (std::size_t i = 0; i < std::size(kMenuLines); ++i) {
        const MenuLine& line = kMenuLines[i];
        if (y >= line.y && y < line.y + 10 && x >= 0 && x <= video.textWidth(line.text))
            return static_cast<uint8_t>('1' + i);
    }
    return 0;
}

// Follows a left press at (x0, y0) until the button comes up, drawing the rectangle of
// the drag in exclusive-or. Returns the key a click on a menu line stands for, and 0
// otherwise (having zoomed, or given up on Escape or a right press).
uint8_t leftPress(Session& s, int x0, int y0) {
    Video& video = s.pc.video;
    restoreCorner(s);  // the rectangle may cross the corner
    video.setWriteMode(WriteMode::Xor);
    int x = x0, y = y0;
    auto dragged = [&] { return std::abs(x - x0) > kClickSlack || std::abs(y - y0) > kClickSlack; };
    for (;;) {
        const bool shown = dragged();
        const ZoomRect r = dragRectangle(x0, y0, x, y, s.screenWidth, s.screenHeight);
        if (shown) video.rectangle(2, r.x1, r.y1, r.x2, r.y2);
        const InputEvent input = s.readInput();
        if (shown) video.rectangle(2, r.x1, r.y1, r.x2, r.y2);
        if (!input.isMouse) {
            if (input.code == 0) s.readKey();  // the scan code: no key but Escape counts
            if (input.code == kEscape) {
                s.lastKey = kNeutralKey;
                return 0;
            }
            continue;
        }
        const MouseEvent& m = input.mouse;
        if (m.kind == MouseEvent::Kind::Press && m.button == kRightButton) return 0;
        if (m.kind == MouseEvent::Kind::Move ||
            (m.kind == MouseEvent::Kind::Release && m.button == kLeftButton)) {
            x = m.x;
            y = m.y;
        }
        if (m.kind == MouseEvent::Kind::Release && m.button == kLeftButton) break;
    }
    if (dragged()) {
        zoomSessionToRectangle(s, dragRectangle(x0, y0, x, y, s.screenWidth, s.screenHeight));
    } else if (const uint8_t key = menuLineAt(video, x0, y0); key != 0) {
        return key;
    } else {
        zoomSessionAbout(s, x0, y0, 2, true);
    }
    renderZoomed(s);
    return 0;
}

// What a mouse event over the picture does; returns the key it stands for, or 0.
uint8_t mouseOverPicture(Session& s, const MouseEvent& m) {
    switch (m.kind) {
        case MouseEvent::Kind::Press:
            if (m.button == kLeftButton) return leftPress(s, m.x, m.y);
            if (m.button == kRightButton) goBack(s);
            return 0;
        case MouseEvent::Kind::Wheel:
            restoreCorner(s);
            zoomSessionAbout(s, m.x, m.y, std::ldexp(1.0, m.notches), false);
            renderZoomed(s);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

bool toggleMapSet(FractalSettings& settings, bool& fullView) {
    const int16_t type = settings.fractalType;
    if (type < 1 || type > 8) return false;  // 9 has no partner
    if (type % 2 == 0) {
        settings.fractalType = static_cast<int16_t>(type - 1);
        settings.viewLeft = settings.param1 - 2;
        settings.viewRight = settings.param1 + 2;
        settings.viewTop = settings.param2 - 2;
        settings.viewBottom = settings.param2 + 2;
        fullView = false;
    } else {
        settings.fractalType = static_cast<int16_t>(type + 1);
        settings.param1 = (settings.viewLeft + settings.viewRight) / 2;
        settings.param2 = (settings.viewTop + settings.viewBottom) / 2;
        settings.viewLeft = -2;
        settings.viewRight = 2;
        settings.viewTop = -2;
        settings.viewBottom = 2;
        fullView = true;
    }
    return true;
}

void postRenderMenu(Session& s) {
    Pc& pc = s.pc;
    do {
        // Swallows a key left over, such as an arrow's scan code or the key that
        // interrupted guessing.
        if (pc.keyPressed()) s.lastKey = pc.readKey();
        drawMenu(pc.video);
        const InputEvent input = s.readCommandInput();
        if (input.isMouse) {
            const uint8_t key = mouseOverPicture(s, input.mouse);
            if (key == 0) continue;
            s.lastKey = key;  // a menu line clicked: as its key
        }
        switch (s.lastKey) {
            case '1':
                restoreCorner(s);
                s.fullView = false;
                zoomSessionToRectangle(s,
                                       chooseZoomBox(pc, s.screenWidth, s.screenHeight, s.lastKey));
                recordWindow(s);
                clearScreen(s);
                rerender(s, true);
                break;
            case '2':
                saveAction(s);
                break;
            case '3':
                restoreCorner(s);
                s.lastKey = pc.readKey();
                break;
            case '4':
                restoreCorner(s);
                cyclePalette(pc, s.lastKey);
                break;
            case '5':
                restoreCorner(s);
                rerender(s, false);
                break;
            case '6':
                // Without a partner nothing changes, so the picture stays and the menu
                // is simply shown again.
                if (toggleSessionMapSet(s)) {
                    recordWindow(s);
                    clearScreen(s);
                    rerender(s, true);
                }
                break;
            case kBackspace:
                goBack(s);
                break;
            case '*':
                doubleLimit(s);
                break;
            default:
                break;
        }
    } while (s.lastKey != '7');
    leaveGraphics(s);
}

}  // namespace vesper
