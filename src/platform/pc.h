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
    InputEvent readInput() { return host.readInput(); }
};

}  // namespace vesper
