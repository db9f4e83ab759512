// The virtual PC: display, keyboard/clock/mouse (through the backend) and files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/video.h"

namespace vesper {

struct Pc;

// What F1 and F2 do where the program waits for a command (set by the user interface).
class CommandKeys {
public:
    virtual ~CommandKeys() = default;
    virtual void help(Pc& pc) = 0;           // F1: the key reference, until any key
    virtual void screenPicture(Pc& pc) = 0;  // F2: a PNG of the screen as shown
    // Draws Pc::note over the screen; readCommandKey puts the screen back.
    virtual void drawNote(Pc& pc, const std::vector<std::string>& lines) = 0;
};

struct Pc {
    Pc(Video& videoRef, Host& hostRef, FileSystem filesIn = FileSystem())
        : video(videoRef), host(hostRef), files(std::move(filesIn)) {}

    Video& video;
    Host& host;
    FileSystem files;
    CommandKeys* commandKeys = nullptr;
    // Lines shown over the screen at the next command wait, until its key comes (that
    // key is then delivered as any other).
    std::vector<std::string> note;
    // The scan code read ahead by readCommandKey, handed out by the next read.
    bool scanHeld = false;
    uint8_t heldScan = 0;

    bool keyPressed() { return scanHeld || host.keyPressed(); }
    uint8_t readKey() {
        if (scanHeld) {
            scanHeld = false;
            return heldScan;
        }
        return host.readKey();
    }
    InputEvent readInput() {
        if (scanHeld) return InputEvent{false, readKey(), {}};
        return host.readInput();
    }
    // readInput for a screen that waits for a command (menus, post-render menu, zoom
    // box): F1 and F2, which those screens ignore, are answered here and never
    // delivered; every other key and every mouse event is.
    InputEvent readCommandInput();
    // The same for the screens that take keys only (entry box, render prompt, browser,
    // file-name prompt): mouse events are passed over, as readKey passes over them.
    uint8_t readCommandKey();
};

}  // namespace vesper
