// The elapsed time of a picture and all its resumes: its text, and the box the driver
// shows over the finished picture until a key is pressed.
#include <cmath>
#include <string>

#include "render/passes.h"

namespace vesper {

std::string elapsedText(double seconds) {
    // Rounded to whole seconds, halves away from zero; a NaN or absurd total shows 0.
    long t = 0;
    if (std::isfinite(seconds) && seconds >= 0 && seconds < 2.0e9) t = std::lround(seconds);
    return std::to_string(t / 60) + "." + std::to_string(t % 60);
}

void showElapsedBox(RenderEnv& env) {
    Video& video = env.pc.video;
    const int cx = static_cast<int>(env.screenWidth / 2);
    const int cy = static_cast<int>(env.screenHeight / 2);
    const int k = video.uiScale();  // a large Window mode draws the box and its text larger
    // The box borrows the post-render menu's buffer; it keeps the size it was given.
    const std::size_t bufferSize = env.menuSaveBuffer.size();
    video.getImage(cx - 125 * k, cy - 32 * k, cx + 125 * k, cy + 33 * k, env.menuSaveBuffer);
    video.setColor(0);
    video.rectangle(3, cx - 125 * k, cy - 32 * k, cx + 125 * k, cy + 33 * k);
    video.setColor(1);
    video.moveTo(cx - 125 * k, cy - 5 * k);
    video.outText("Elapsed time:");
    video.moveTo(cx - 125 * k, cy + 5 * k);
    video.outText(elapsedText(env.state.elapsedSeconds));
    video.moveTo(cx - 125 * k, cy + 15 * k);
    video.outText("Press any key...");
    env.lastKey = env.pc.readKey();
    video.putImage(cx - 125 * k, cy - 32 * k, env.menuSaveBuffer);
    env.menuSaveBuffer.resize(bufferSize);
}

}  // namespace vesper
