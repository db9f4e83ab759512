// The interactive program: start-up (banner, font, mouse, start values, text screen,
// drives, backdrop), the main loop that dispatches on what the menu bar returns, and
// the exit with its farewell line.
//
// The loop: menus -> Render (prompt, mode set, picture) or Load file (browser) ->
// graphics with the post-render menu -> back to the menus; Txtrender draws on the menu
// screen itself. Escape on the menus leaves.
#include "ui/program.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/keys.h"
#include "platform/strokefont.h"
#include "platform/videomodes.h"
#include "render/textrender.h"
#include "ui/browser.h"
#include "ui/commandkeys.h"
#include "ui/deepzoom.h"
#include "ui/history.h"
#include "ui/menus.h"
#include "ui/postrender.h"

namespace vesper {

namespace {

using namespace keys;
constexpr const char* kFontFile = "ROMAN.FON";

void say(Session& session, std::FILE* echo, const char* line) {
    session.video().writeLine(line);
    if (echo != nullptr) {
        std::fprintf(echo, "%s\n", line);
        std::fflush(echo);
    }
}

std::string executableDir() {
#if defined(__EMSCRIPTEN__)
    // No /proc there: the page names the program's place, and the node command the
    // script that started it (the environment's "_").
    const char* self = std::getenv("_");
    return self != nullptr ? std::filesystem::path(self).parent_path().string() : std::string();
#endif
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

// Start values that hang on the adapter: the default video mode and the menu rows.
void adapterDefaults(Session& session) {
    Video& video = session.video();
    const VideoConfig config = video.config();
    session.settings.videoModeIndex = defaultVideoModeIndex(video.adapter());
    int rows = 25;
    switch (config.adapter) {
        case static_cast<int16_t>(Adapter::Ega):
            rows = video.setTextRows(43);
            break;
        case static_cast<int16_t>(Adapter::Vga):
            rows = video.setTextRows(50);
            break;
        default:
            break;
    }
    session.textRows = rows == 0 ? 25 : rows;
}

// Drives the file browser may list: those that can be entered, and those that exist
// but hold no medium. They are tried without leaving the current directory, so saves
// stay where the program was started.
void scanDrives(Session& session) {
    const FileSystem& files = session.pc.files;
    session.driveList.clear();
    for (const std::string& drive : files.drives()) {
        const int rc = files.probeDirectory(drive);
        if (rc == 0 || rc == kDriveNotReady) session.driveList.push_back(drive);
    }
}

// Returns false when the program must end (the font could not be registered).
bool startUp(Session& session, std::FILE* echo) {
    Video& video = session.video();
    video.writeLine("VESPERLYN 1.0");
    session.startDirectory = session.pc.files.currentDirectory();
    video.textColor(7);
    video.writeLine("Registering font...");

    const std::string fontPath = findDataFile(kFontFile, executableDir());
    if (fontPath.empty() || video.registerFont(fontPath) < 0) {
        say(session, echo, "Font not found. Copy ROMAN.FON into current directory");
        say(session, echo, "and restart program.");
        return false;
    }
    // The one stroked font is selected at 10 pixels; the graphics text cursor is never shown.

    video.writeLine("Initializing mouse...");
    const int buttons = session.pc.host.mouseReset();
    session.mousePresent = buttons > 0;
    // The button count doubles as the bar's first current item.
    session.mainMenuSelection = static_cast<int16_t>(buttons);
    if (session.mousePresent) {
        session.pc.host.showMouse(true);
    } else {
        video.writeLine("Mouse not found. Using Keyboard for zoom.");
    }

    FractalSettings& s = session.settings;
    s.param1 = 0;
    s.param2 = 0;
    s.outsideMethod = 1;
    s.outsideFillColor = 2;
    s.outsideDecompDivision = 128;
    s.insideMethod = 5;
    s.insideFillColor = 0;
    s.insideDecompDivision = 128;
    s.outsideDecomposition = false;
    s.biomorph = false;

    video.setVideoMode(kTextModeFont8);
    adapterDefaults(session);

    s.maxIterations = 80;
    session.menuSaveBuffer.clear();
    s.fractalType = 1;
    s.viewLeft = -2;
    s.viewRight = 2;
    s.viewTop = -2;
    s.viewBottom = 2;
    session.fullView = true;

    scanDrives(session);

    video.textBackground(0);
    video.clrScr();
    fillCells(video, session.backdropCells, session.textRows, 1, 2, 80, session.textRows, 223);
    return true;
}

// A text mode cleared to light grey on black, whatever colours the menus left set.
void plainTextScreen(Video& video, int mode) {
    video.setVideoMode(mode);
    video.textColor(7);
    video.textBackground(0);
    video.clrScr();
}

// The three lines for a mode the adapter cannot show; false when the key that
// dismisses them is Escape (the program then ends).
bool reportUnsupportedMode(Session& session) {
    Video& video = session.video();
    video.writeLine("The mode selected is not supported by your hardware.");
    video.writeLine("Please choose another mode and render again.");
    video.writeText("Press any key to continue...");
    // One key, extended keys included, so an arrow does not also move the menus.
    if (session.readKey() == 0) session.readKey();
    return session.lastKey != kEscape;
}

// Prompt for the pass method; only 1, T, G or B (either case) answer it.
void renderPrompt(Session& session) {
    Video& video = session.video();
    plainTextScreen(video, kTextModeColour);
    video.writeText("1 pass, tesseral,guess or btrace(1/t/g/b):");
    for (;;) {
        const uint8_t key = session.readCommandKey();
        if (key == 0) {  // an extended key is no answer, whatever its scan code reads as
            session.readKey();
            continue;
        }
        const char c = static_cast<char>(std::toupper(key));
        if (c == '1' || c == 'T' || c == 'G' || c == 'B') {
            session.renderMethodKey = c;
            return;
        }
    }
}

// Sets the chosen mode; without a valid choice the previous mode number is tried.
void setChosenMode(Session& session) {
    if (const VideoModeInfo* mode =
            menuVideoMode(session.settings.videoModeIndex, session.video().windowModeOffered()))
        session.graphicsModeNumber = mode->number;
    const bool inTable = videoModeForNumber(session.graphicsModeNumber) != nullptr;
    // Never hand a text mode (or nothing chosen yet) to the graphics path.
    session.graphicsModeOk =
        inTable ? static_cast<int16_t>(session.video().setVideoMode(session.graphicsModeNumber))
                : 0;
}

void enterGraphics(Session& session, bool renderFresh) {
    Video& video = session.video();
    const int k = video.uiScale();  // the post-render menu's corner, as large as it is drawn
    session.menuSaveBuffer.assign(video.imageSize(0, 0, 250 * k, 75 * k), 0);
    const VideoConfig config = video.config();
    session.screenWidth = config.pixelsAcross - 1;
    session.screenHeight = config.pixelsDown - 1;
    if (renderFresh) {
        recordWindow(session);
        RenderEnv env = session.renderEnv();
        renderPicture(env, true);
    }
    if (session.mousePresent) session.pc.host.showMouse(false);
    video.getImage(0, 0, 250 * k, 75 * k, session.menuSaveBuffer);
}

void farewell(Session& session, std::FILE* echo) {
    Video& video = session.video();
    plainTextScreen(video, video.adapter() == Adapter::Hercules ? kTextModeMono : kTextModeColour);
    video.writeLine("");
    video.writeLine("");
    video.writeLine("       Thank you for using VESPERLYN!");
    video.writeLine("");
    if (echo != nullptr) {
        std::fprintf(echo, "\n\n       Thank you for using VESPERLYN!\n\n");
        std::fflush(echo);
    }
}

}  // namespace

int runProgram(Session& session, std::FILE* echo) {
    if (!startUp(session, echo)) return 0;
    const ScreenCommandKeys commandKeys(session.pc);

    for (;;) {
        menuBar(session);
        if (session.lastKey == kEscape) break;

        const int16_t code = session.mainMenuSelection;
        if (code == kDispatchRender) {
            renderPrompt(session);
            setChosenMode(session);
            if (session.graphicsModeOk == 0) {
                if (!reportUnsupportedMode(session)) break;
                continue;  // the menus are drawn over this screen
            }
        } else if (code == kDispatchTxtrender) {
            TextRenderEnv env{session.pc,
                              session.engine,
                              session.settings,
                              session.screenWidth,
                              session.screenHeight,
                              session.renderMethodKey,
                              session.backdropCells,
                              session.lastKey};
            session.pc.host.setTitle(windowTitle(session.settings));
            textModeRender(env);
            session.lastKey = kNeutralKey;
            continue;
        } else if (code == kDispatchLoadFile) {
            RenderEnv render = session.renderEnv();
            BrowseEnv env{render,           session.startDirectory,     session.driveList,
                          session.textRows, session.backdropCells,      session.fileName,
                          session.fullView, session.graphicsModeNumber, session.graphicsModeOk};
            env.onLoaded = [&session](const DeepView* loaded) {
                adoptLoadedWindow(session, loaded);
            };
            browseFiles(env);
            if (session.lastKey == kEscape) {
                session.lastKey = kNeutralKey;
                continue;
            }
            if (session.graphicsModeOk == 0) {
                // The file asks for a mode this adapter cannot show: say so on the
                // prompt's text screen instead of a post-render menu over nothing.
                plainTextScreen(session.video(), kTextModeColour);
                if (!reportUnsupportedMode(session)) break;
                continue;
            }
            recordWindow(session);  // a loaded picture is a step of the way back
        } else {
            continue;  // the bar returns no other code
        }

        enterGraphics(session, code == kDispatchRender);
        postRenderMenu(session);
    }

    farewell(session, echo);
    return 0;
}

}  // namespace vesper
