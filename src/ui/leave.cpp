// Leaving graphics for the menu screen, as the post-render menu's "7" does.
#include "ui/postrender.h"

namespace vesper {

void leaveGraphics(Session& session) {
    session.menuSaveBuffer.clear();
    session.menuSaveBuffer.shrink_to_fit();

    Video& video = session.video();
    video.setVideoMode(kTextModeFont8);
    // The rows are taken from the adapter; set text rows is not asked again.
    switch (video.config().adapter) {
        case static_cast<int16_t>(Adapter::Ega):
            session.textRows = 43;
            break;
        case static_cast<int16_t>(Adapter::Vga):
            session.textRows = 50;
            break;
        default:
            session.textRows = 25;
            break;
    }
    fillCells(video, session.backdropCells, session.textRows, 1, 2, 80, session.textRows, 223);
}

}  // namespace vesper
