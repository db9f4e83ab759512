// The stroked graphics font: Hershey glyphs in the JHF text format, one glyph per
// printable ASCII character (32..126) in file order, each a set of pen strokes.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesper {

struct StrokePoint {
    int x = 0;  // font units, x grows to the right
    int y = 0;  // font units, y grows downwards; capitals span -12 to 9
};

struct StrokeGlyph {
    int left = 0;  // left bearing in font units (the advance is right - left)
    int right = 0;
    std::vector<std::vector<StrokePoint>> strokes;  // each a polyline drawn pen-down
};

class StrokeFont {
public:
    static constexpr int kFirstChar = 32;
    static constexpr int kGlyphCount = 95;       // ASCII 32..126
    static constexpr int kCapTop = -12;          // font units of the top of a capital
    static constexpr int kCapHeight = 21;        // font units from cap top to baseline
    static constexpr int kDescenderBottom = 16;  // font units of the bottom of g, p, y
    // A glyph from cap top to descender bottom fills the 10 pixel rows of a text line.
    static constexpr int kLineUnits = kDescenderBottom - kCapTop;
    static constexpr int kLinePixels = 10;
    // Font units to pixels, rounded to nearest; a line's 28 units span rows 0..9.
    static constexpr int toPixels(long units) {
        const long num = units * (kLinePixels - 1);
        const long den = kLineUnits;
        return static_cast<int>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
    }

    // nullptr and a reason when the text is not a usable JHF font.
    static std::unique_ptr<StrokeFont> parse(std::string_view text, std::string* error);
    // Reads and parses a font file (at most a few hundred kilobytes are read).
    static std::unique_ptr<StrokeFont> load(const std::string& path, std::string* error);

    // Glyph of an ASCII character; characters outside 32..126 get the space.
    const StrokeGlyph& glyph(unsigned char ch) const;

private:
    std::array<StrokeGlyph, kGlyphCount> glyphs_;
};

// Where a data file is found: the current directory, then beside the executable
// (`exeDir`, may be empty), then the installed data folder reached from there
// (EXE/../share/vesperlyn). Empty when none has it.
std::string findDataFile(const std::string& name, const std::string& exeDir);

}  // namespace vesper
