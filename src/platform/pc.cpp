// Console line input on top of the key reader and the display.
#include "platform/pc.h"

namespace vesper {

std::string Pc::readLine(std::size_t maxChars, uint8_t* lastKey) {
    std::string line;
    for (;;) {
        uint8_t key = host.readKey();
        if (lastKey) *lastKey = key;
        if (key == 13) {
            video.writeChar('\r');
            video.writeChar('\n');
            return line;
        }
        if (key == 0) {  // a key without a character: its scan code is dropped too
            uint8_t scan = host.readKey();
            if (lastKey) *lastKey = scan;
            continue;
        }
        if (key == 8) {
            if (!line.empty()) {
                line.pop_back();
                video.writeChar('\b');
                video.writeChar(' ');
                video.writeChar('\b');
            }
            continue;
        }
        if (key < 32) continue;  // other control keys (Escape, Tab) are not text
        if (line.size() < maxChars) {
            line += static_cast<char>(key);
            video.writeChar(key);
        }
    }
}

}  // namespace vesper
