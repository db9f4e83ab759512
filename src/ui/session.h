// The run's state object: created once in main, it owns everything that lives for the
// run (settings, engine tables, render state, user-interface state) and refers to the
// virtual PC. Procedures receive the parts they use; there are no mutable globals.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/deepview.h"
#include "engine/engine.h"
#include "engine/settings.h"
#include "platform/backdrop.h"
#include "platform/pc.h"
#include "render/render.h"
#include "ui/history.h"

namespace vesper {

inline constexpr uint8_t kNeutralKey = 59;  // stored after an Escape that was handled

struct Session;
void syncDeepWindow(Session& session);  // ui/deepzoom.h

struct Session {
    explicit Session(Pc& pcRef) : pc(pcRef) {}

    Pc& pc;
    FractalSettings settings;
    Engine engine;
    RenderState render;

    std::string startDirectory;          // where the file browser starts
    std::vector<std::string> driveList;  // drives found at start-up
    int textRows = 25;                   // rows of the menu screen
    uint8_t lastKey = 0;                 // last key code read anywhere
    int16_t mainMenuSelection = 0;       // bar item; on return the dispatch code
    bool mousePresent = false;
    int16_t graphicsModeNumber = 0;  // mode last passed to set video mode
    int16_t graphicsModeOk = 0;      // result of that set video mode
    char renderMethodKey = '1';
    int32_t screenWidth = 0;              // largest column of the graphics screen
    int32_t screenHeight = 0;             // largest row
    std::vector<uint8_t> menuSaveBuffer;  // the corner under the post-render menu
    std::string fileName;                 // typed for Save, or chosen in the browser
    bool fullView = true;
    BackdropCells backdropCells;
    WindowHistory history;         // every window rendered in this run, newest last
    DeepView deep;                 // the window in high precision (ui/deepzoom.h keeps it in step)
    int32_t deepScreenWidth = 0;   // the screen whose nearest doubles the settings took
    int32_t deepScreenHeight = 0;  // from `deep` (largest column and row)
    DeepMethod deepMethod = DeepMethod::Perturbation;  // how a deep window is rendered

    // Reads one key code; every read anywhere replaces lastKey.
    uint8_t readKey() {
        lastKey = pc.readKey();
        return lastKey;
    }
    // The same where a screen waits for a command: F1 and F2 are answered on the way.
    uint8_t readCommandKey() {
        lastKey = pc.readCommandKey();
        return lastKey;
    }
    // Reads the next key or mouse event. A mouse event is no key: lastKey takes the
    // neutral code, so that a key read before it cannot act twice.
    InputEvent readInput() { return noted(pc.readInput()); }
    // readInput where a screen waits for a command: F1 and F2 are answered on the way.
    InputEvent readCommandInput() { return noted(pc.readCommandInput()); }
    InputEvent noted(const InputEvent& input) {
        lastKey = input.isMouse ? kNeutralKey : input.code;
        return input;
    }
    Video& video() { return pc.video; }

    // Every render sees the window in high precision, first brought in step with the
    // settings (which a typed number or a load may have changed).
    RenderEnv renderEnv() {
        syncDeepWindow(*this);
        RenderEnv env{pc,          engine,       settings, render,        renderMethodKey,
                      screenWidth, screenHeight, lastKey,  menuSaveBuffer};
        env.deep = &deep;
        env.deepMethod = deepMethod;
        return env;
    }
};

}  // namespace vesper
