// What a backend supplies to the virtual PC: the keyboard, the clock, the mouse and
// presenting the display. The window backend (platform/sdl) and the virtual-display
// backend (platform/headless) implement it.
#pragma once
#include <cstdint>
#include <stdexcept>

namespace vesper {

// Thrown by a backend to end the run from inside a key read (the key script ran out,
// the window was closed, the run made no progress). Caught once, in the program's
// entry point, so everything unwinds in order.
struct SessionEnd {
    int exitCode;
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
    virtual uint8_t readKey() = 0;
    virtual void delayMs(int ms) = 0;
    // Timer ticks, about 18.2 a second.
    virtual uint32_t tickCount() = 0;
    // Mouse driver reset: number of buttons, 0 when there is no mouse.
    virtual int mouseReset() = 0;
    virtual void showMouse(bool /*visible*/) {}
    // Milliseconds for seeding the random palette.
    virtual uint64_t clockSeed() = 0;
};

}  // namespace vesper
