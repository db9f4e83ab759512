// The text-mode render: each cell of the menu screen below the bar shows two pixels of
// the fractal, the upper one as the foreground of the half-block character and the lower
// one as its background. Seven colours keep both within what a text cell can show.
#include "render/textrender.h"

namespace vesper {

void textModeRender(TextRenderEnv& env) {
    Video& v = env.pc.video;
    const int rows = v.config().textRows;
    env.screenWidth = 80;
    env.screenHeight = 2 * rows + 1;
    env.engine.prepareRender(env.settings, env.screenWidth, env.screenHeight, 7,
                             env.renderMethodKey);

    for (int r = 2; r <= rows; ++r) {
        for (int c = 1; c <= 80; ++c) {
            // The bottom-right cell is never written: writing it could scroll the screen.
            if (!(c == 80 && r == rows)) {
                const int16_t fg =
                    env.engine.evaluatePixel(static_cast<int16_t>(c), static_cast<int16_t>(2 * r));
                v.textColor(fg);
                const int16_t bg = env.engine.evaluatePixel(static_cast<int16_t>(c),
                                                            static_cast<int16_t>(2 * r + 1));
                v.textBackground(bg);
                v.gotoXY(c, r);
                v.writeChar(223);
                if (BackdropCells::inRange(c, r)) {
                    env.backdrop.at(c, r) = {static_cast<uint8_t>(fg), static_cast<uint8_t>(bg)};
                }
            }
            if (env.pc.keyPressed()) {
                env.lastKey = env.pc.readKey();
                return;
            }
        }
    }
}

}  // namespace vesper
