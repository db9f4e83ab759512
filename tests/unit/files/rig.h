// A virtual PC with the test host's keys and the run's state, for the browser, saving and the
// text render; and a scratch folder that the tests work in.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/paramfile.h"
#include "files/xpaint.h"
#include "palette/palette.h"
#include "render/textrender.h"
#include "test_host.h"
#include "ui/browser.h"
#include "ui/save.h"

namespace vesper::test {

struct Rig {
    explicit Rig(Adapter adapter = Adapter::Vga) : video(adapter) {
        video.setVideoMode(kTextModeColour);
    }

    Video video;
    TestHost host;
    Pc pc{video, host, FileSystem{}};
    Engine engine;
    FractalSettings settings;
    RenderState state;
    char method = '1';
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    uint8_t lastKey = 0;
    std::vector<uint8_t> menuSaveBuffer;
    std::string startDirectory;
    std::vector<std::string> drives{"/", "~"};
    BackdropCells backdrop;
    std::string fileName;
    bool fullView = true;
    int16_t graphicsModeNumber = 0;
    int16_t graphicsModeOk = 0;

    RenderEnv render{pc,          engine,       settings, state,         method,
                     screenWidth, screenHeight, lastKey,  menuSaveBuffer};
    BrowseEnv browse() {
        return BrowseEnv{render,           startDirectory,     drives,
                         video.textRows(), backdrop,           fileName,
                         fullView,         graphicsModeNumber, graphicsModeOk};
    }
    TextRenderEnv text() {
        return TextRenderEnv{pc,           engine, settings, screenWidth,
                             screenHeight, method, backdrop, lastKey};
    }
};

// A fresh folder made current for the test's lifetime.
class ScratchFolder {
public:
    ScratchFolder() : previous_(std::filesystem::current_path()) {
        char tmpl[] = "/tmp/vesperlyn-files-XXXXXX";
        path_ = ::mkdtemp(tmpl);
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::string path_;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return out;
}

// A parameter file of the given type and pass method.
inline void writeParameterFile(const std::string& path, int16_t type, char method = 'T',
                               int16_t iterations = 80) {
    FractalSettings s;
    s.fractalType = type;
    s.maxIterations = iterations;
    applyTypeDefaults(s);
    RenderState st;
    bool fullView = true;
    writeBytes(path, writeParameters(StoredParams{s, st.resumeX, st.resumeY, method, fullView}));
}

// The stroked font the build makes, beside the program (one folder above the tests).
inline std::string fontPath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "ROMAN.FON").string();
}

// The screen as a picture file with its displayed palette.
inline std::vector<uint8_t> encodePicture(Video& v) {
    PaletteTable shown{};
    readPalette(v, shown);
    return encodeXPaint(v, shown);
}

// Characters of row y from column x1 to x2.
inline std::string cells(const Video& v, int y, int x1 = 1, int x2 = 80) {
    std::string s;
    for (int x = x1; x <= x2; ++x) s += static_cast<char>(v.cell(x, y).ch);
    return s;
}

}  // namespace vesper::test
