#include "platform/pc.h"

#include <memory>

#include "platform/keys.h"

namespace vesper {

uint8_t Pc::readCommandKey() {
    if (!commandKeys || scanHeld) return readKey();
    for (;;) {
        std::unique_ptr<const Video> under;
        if (!note.empty()) {
            under = video.snapshot();
            commandKeys->drawNote(*this, note);
            note.clear();
        }
        const uint8_t code = host.readKey();
        if (under) video.restore(*under);
        if (code != keys::kExtended) return code;
        // The scan code comes with its 0, so reading it here waits for nothing.
        const uint8_t scan = host.readKey();
        if (scan == keys::kF1) {
            commandKeys->help(*this);
        } else if (scan == keys::kF2) {
            commandKeys->screenPicture(*this);
        } else {
            heldScan = scan;
            scanHeld = true;
            return code;
        }
    }
}

}  // namespace vesper
