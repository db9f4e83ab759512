#include "platform/pc.h"

#include <memory>

#include "platform/keys.h"

namespace vesper {

InputEvent Pc::readCommandInput() {
    if (!commandKeys || scanHeld) return readInput();
    for (;;) {
        std::unique_ptr<const Video> under;
        const std::vector<std::string> shown = note;
        if (!note.empty()) {
            under = video.snapshot();
            commandKeys->drawNote(*this, note);
            note.clear();
        }
        const InputEvent input = host.readInput();
        if (under) video.restore(*under);
        if (input.isMouse) {
            // The pointer passing over the screen is no answer to the note: it stays.
            if (input.mouse.kind == MouseEvent::Kind::Move) note = shown;
            return input;
        }
        if (input.code != keys::kExtended) return input;
        // The scan code comes with its 0, so reading it here waits for nothing.
        const uint8_t scan = host.readKey();
        if (scan == keys::kF1) {
            commandKeys->help(*this);
        } else if (scan == keys::kF2) {
            commandKeys->screenPicture(*this);
        } else {
            heldScan = scan;
            scanHeld = true;
            return input;
        }
    }
}

uint8_t Pc::readCommandKey() {
    for (;;) {
        const InputEvent input = readCommandInput();
        if (!input.isMouse) return input.code;
    }
}

}  // namespace vesper
