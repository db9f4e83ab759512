// What a backend supplies to the virtual PC: the keyboard, the clock, the mouse and
// presenting the display. The window backend (platform/sdl) and the virtual-display
// backend (platform/headless) implement it.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace vesper {

// Thrown by a backend to end the run from inside a key read (the key script ran out,
// the window was closed, the run made no progress). Caught once, in the program's
// entry point, so everything unwinds in order.
struct SessionEnd {
    int exitCode;
};

// What the mouse did. Positions are pixels of the graphics mode shown, or 1-based text
// cells (column, row) on a text screen.
struct MouseEvent {
    enum class Kind : uint8_t { Move, Press, Release, Wheel };
    Kind kind = Kind::Move;
    uint8_t button = 0;  // Press, Release: kLeftButton or kRightButton
    int x = 0;
    int y = 0;
    int notches = 0;  // Wheel: turned away from the user is positive
};
inline constexpr uint8_t kLeftButton = 1;
inline constexpr uint8_t kRightButton = 2;

// One input in the order it came: a key code, or a mouse event.
struct InputEvent {
    bool isMouse = false;
    uint8_t code = 0;  // key code (0 then the scan code for a key without a character)
    MouseEvent mouse;
};

class Host {
public:
    virtual ~Host() = default;
    // True when a key is waiting; never consumes it.
    virtual bool keyPressed() = 0;
    // How many of the next keyPressed calls certainly answer false, when the backend
    // knows (0: it does not), and taking n of them at once: exactly what n such calls
    // would do, for a caller that polls after every pixel. Never throws.
    virtual uint32_t quietPolls() { return 0; }
    virtual void skipPolls(uint32_t /*n*/) {}
    // Waits for a key and returns one 8-bit code (0 then the scan code for a key
    // without a character).
    // Mouse events that come before the key are dropped: code that reads keys only is
    // not touched by the mouse.
    virtual uint8_t readKey() = 0;
    // Waits for the next input, key or mouse, for code that answers the mouse too.
    virtual InputEvent readInput() { return InputEvent{false, readKey(), {}}; }
    // Shift states (keys::kShiftHeld, kCtrlHeld) held when the last code read was typed.
    virtual uint8_t keyModifiers() { return 0; }
    virtual void delayMs(int ms) = 0;
    // Timer ticks, about 18.2 a second.
    virtual uint32_t tickCount() = 0;
    // Mouse driver reset: number of buttons, 0 when there is no mouse.
    virtual int mouseReset() = 0;
    virtual void showMouse(bool /*visible*/) {}
    // What the window's title bar says.
    virtual void setTitle(std::string_view /*title*/) {}
    // Milliseconds for seeding the random palette.
    virtual uint64_t clockSeed() = 0;
};

}  // namespace vesper
