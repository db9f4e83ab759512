// The virtual PC: display, keyboard/clock/mouse (through the backend) and files.
#pragma once
#include <cstddef>
#include <string>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/video.h"

namespace vesper {

struct Pc {
    Video& video;
    Host& host;
    FileSystem files;

    bool keyPressed() { return host.keyPressed(); }
    uint8_t readKey() { return host.readKey(); }
    // Reads characters until Enter, echoing them at the cursor (text or graphics
    // screen); Backspace takes the last one back, keys without a character and other
    // control keys are ignored, characters beyond `maxChars` are not taken. Enter
    // moves the cursor to the start of the next row. `lastKey` gets every code read.
    std::string readLine(std::size_t maxChars = 255, uint8_t* lastKey = nullptr);
};

}  // namespace vesper
