// Reading Hershey JHF fonts. A glyph is: a 5-column glyph number, a 3-column count of
// coordinate pairs, then that many pairs of characters, each coordinate being the
// character's code minus 'R'. The first pair holds the left and right bounds; a pair
// " R" lifts the pen. Long glyphs may be wrapped onto following lines.
#include "platform/strokefont.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// The installed data folder as seen from the installed executable's folder
// (bin -> ../share/vesperlyn), so an installed copy finds its data wherever the prefix is.
#ifndef VESPERLYN_DATA_FROM_BIN
#define VESPERLYN_DATA_FROM_BIN "../share/vesperlyn"
#endif

namespace vesper {

namespace {

constexpr std::size_t kMaxFontBytes = 1 << 20;

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Parses one glyph starting at text[pos]; pos ends after the glyph's line end.
bool parseGlyph(std::string_view text, std::size_t& pos, StrokeGlyph& glyph, int index,
                std::string* error) {
    const std::string where = "glyph " + std::to_string(index + 1);
    if (text.size() - pos < 8) return fail(error, where + ": truncated header");
    for (std::size_t i = 0; i < 5; ++i) {
        char c = text[pos + i];
        if (c != ' ' && (c < '0' || c > '9')) return fail(error, where + ": bad glyph number");
    }
    int count = 0;
    bool digits = false;
    for (std::size_t i = 5; i < 8; ++i) {
        char c = text[pos + i];
        if (c >= '0' && c <= '9') {
            count = count * 10 + (c - '0');
            digits = true;
        } else if (c != ' ' || digits) {
            return fail(error, where + ": bad coordinate count");
        }
    }
    if (count < 1) return fail(error, where + ": no bounds");
    pos += 8;
    // Reads the next coordinate character, stepping over wrapped line ends.
    auto next = [&](char& out) {
        while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
        if (pos >= text.size()) return false;
        out = text[pos++];
        return out >= ' ' && out <= '~';
    };
    glyph = StrokeGlyph{};
    bool penUp = true;
    for (int k = 0; k < count; ++k) {
        char a, b;
        if (!next(a) || !next(b)) return fail(error, where + ": truncated or bad coordinates");
        if (k == 0) {
            glyph.left = a - 'R';
            glyph.right = b - 'R';
            if (glyph.right < glyph.left) return fail(error, where + ": bounds reversed");
            continue;
        }
        if (a == ' ' && b == 'R') {
            penUp = true;
            continue;
        }
        if (penUp) glyph.strokes.emplace_back();
        penUp = false;
        glyph.strokes.back().push_back({a - 'R', b - 'R'});
    }
    // The rest of the line must be empty.
    while (pos < text.size() && text[pos] != '\n') {
        if (text[pos] != '\r' && text[pos] != ' ') return fail(error, where + ": trailing data");
        ++pos;
    }
    if (pos < text.size()) ++pos;
    return true;
}

}  // namespace

std::unique_ptr<StrokeFont> StrokeFont::parse(std::string_view text, std::string* error) {
    auto font = std::unique_ptr<StrokeFont>(new StrokeFont());
    std::size_t pos = 0;
    int index = 0;
    while (index < kGlyphCount) {
        while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
        if (pos >= text.size()) {
            fail(error, "only " + std::to_string(index) + " glyphs, " +
                            std::to_string(kGlyphCount) + " needed");
            return nullptr;
        }
        if (!parseGlyph(text, pos, font->glyphs_[index], index, error)) return nullptr;
        ++index;
    }
    return font;
}

std::unique_ptr<StrokeFont> StrokeFont::load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, path + ": cannot open");
        return nullptr;
    }
    std::string text;
    char chunk[16384];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxFontBytes) {
            fail(error, path + ": too large for a font");
            return nullptr;
        }
    }
    if (in.bad()) {
        fail(error, path + ": read error");
        return nullptr;
    }
    std::string why;
    auto font = parse(text, &why);
    if (!font) fail(error, path + ": " + why);
    return font;
}

const StrokeGlyph& StrokeFont::glyph(unsigned char ch) const {
    int i = ch - kFirstChar;
    if (i < 0 || i >= kGlyphCount) i = 0;
    return glyphs_[static_cast<std::size_t>(i)];
}

std::string findDataFile(const std::string& name, const std::string& exeDir) {
    std::vector<std::string> candidates{name};
    if (!exeDir.empty()) {
        candidates.push_back(exeDir + "/" + name);
        candidates.push_back(exeDir + "/" VESPERLYN_DATA_FROM_BIN "/" + name);
    }
    // Regular files only: a FIFO of that name would be waited on for ever when read.
    for (const auto& c : candidates) {
        struct stat st {};
        if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(c.c_str(), R_OK) == 0)
            return c;
    }
    return {};
}

}  // namespace vesper
