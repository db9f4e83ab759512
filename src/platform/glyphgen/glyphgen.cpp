// Build-time tool: turns console fonts (PSF1 or PSF2, gzip-compressed) into the C++
// table of text-screen glyphs. Each code-page-437 code is looked up through its Unicode
// code point in the fonts' Unicode tables, in the order the fonts are given; a code no
// font covers gets a stand-in glyph, so the table is always complete.
//
// usage: glyphgen OUT.cpp --h16 A.psf.gz [B.psf.gz ...] --h8 C.psf.gz [D.psf.gz ...]
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

struct Font {
    std::string path;
    int height = 0;
    std::vector<std::vector<uint8_t>> glyphs;  // one byte per row, 8 pixels wide
    std::map<char32_t, int> byCodePoint;
};

std::optional<std::vector<uint8_t>> readGzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    for (;;) {
        int n = gzread(f, chunk, sizeof chunk);
        if (n < 0) {
            gzclose(f);
            return std::nullopt;
        }
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > (64u << 20)) {  // no console font is this large
            gzclose(f);
            return std::nullopt;
        }
    }
    gzclose(f);
    return data;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

// Decodes one UTF-8 sequence at d[i]; advances i. Returns U+FFFD on a bad sequence.
char32_t utf8At(const std::vector<uint8_t>& d, size_t& i, size_t end) {
    uint8_t b = d[i++];
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? (b & 7) : extra == 2 ? (b & 15) : extra == 1 ? (b & 31) : b;
    for (int k = 0; k < extra; ++k) {
        if (i >= end || (d[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (d[i++] & 0x3F);
    }
    return cp;
}

bool loadFont(const std::string& path, Font& font, std::string& error) {
    auto data = readGzip(path);
    if (!data) {
        error = path + ": cannot read";
        return false;
    }
    const auto& d = *data;
    font.path = path;
    size_t count = 0, charSize = 0, glyphStart = 0;
    bool psf2 = false, hasTable = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 1) ? 512 : 256;
        hasTable = (d[2] & 6) != 0;
        charSize = d[3];
        glyphStart = 4;
        font.height = static_cast<int>(charSize);
    } else if (d.size() >= 32 && le32(d, 0) == 0x864ab572u) {
        psf2 = true;
        glyphStart = le32(d, 8);
        hasTable = (le32(d, 12) & 1) != 0;
        count = le32(d, 16);
        charSize = le32(d, 20);
        font.height = static_cast<int>(le32(d, 24));
        if (le32(d, 28) != 8) {
            error = path + ": only 8-pixel-wide fonts are used";
            return false;
        }
    } else {
        error = path + ": not a PSF font";
        return false;
    }
    if (charSize == 0 || charSize != size_t(font.height) || count == 0 || count > 65536 ||
        glyphStart > d.size() || (d.size() - glyphStart) / charSize < count) {
        error = path + ": truncated or inconsistent font";
        return false;
    }
    for (size_t g = 0; g < count; ++g) {
        auto first = d.begin() + static_cast<long>(glyphStart + g * charSize);
        font.glyphs.emplace_back(first, first + static_cast<long>(charSize));
    }
    if (!hasTable) {
        error = path + ": has no Unicode table";
        return false;
    }
    size_t i = glyphStart + count * charSize;
    for (size_t g = 0; g < count && i < d.size(); ++g) {
        bool inSequence = false;  // combining sequences name no single code point
        if (psf2) {
            while (i < d.size() && d[i] != 0xFF) {
                if (d[i] == 0xFE) {
                    inSequence = true;
                    ++i;
                    continue;
                }
                char32_t cp = utf8At(d, i, d.size());
                if (!inSequence) font.byCodePoint.emplace(cp, static_cast<int>(g));
            }
            ++i;
        } else {
            while (i + 1 < d.size()) {
                char32_t v = d[i] | (d[i + 1] << 8);
                i += 2;
                if (v == 0xFFFF) break;
                if (v == 0xFFFE) {
                    inSequence = true;
                    continue;
                }
                if (!inSequence) font.byCodePoint.emplace(v, static_cast<int>(g));
            }
        }
    }
    return true;
}

// Look-alikes for symbols some console fonts lack.
char32_t standIn(char32_t cp) {
    switch (cp) {
        case 0x2219:
            return 0x00B7;  // bullet operator -> middle dot
        case 0x207F:
            return U'n';
        case 0x20A7:
            return U'P';
        case 0x2310:
            return 0x00AC;
        case 0x2302:
            return 0x25B2;
        case 0x25D8:
            return 0x2588;
        case 0x25D9:
            return 0x25CB;
        case 0x263A:
        case 0x263B:
            return U'@';
        case 0x2642:
        case 0x2640:
            return U'o';
        case 0x266A:
        case 0x266B:
            return U'd';
        case 0x263C:
            return U'*';
        case 0x203C:
            return U'!';
        case 0x221F:
            return 0x2514;
        case 0x25AC:
            return 0x2584;
        case 0x25BA:
            return 0x25B6;
        case 0x25C4:
            return 0x25C0;
        case 0x25B6:
            return U'>';
        case 0x25C0:
            return U'<';
        case 0x221E:
            return U'8';
        case 0x2229:
            return U'n';
        case 0x2261:
            return U'=';
        default:
            return U'?';
    }
}

bool emitTable(FILE* out, const char* name, const std::vector<Font>& fonts, int height,
               int& missing) {
    std::fprintf(out, "const uint8_t %s[256][%d] = {\n", name, height);
    for (int code = 0; code < 256; ++code) {
        const std::vector<uint8_t>* glyph = nullptr;
        char32_t cp = vesper::kCp437ToUnicode[code];
        for (int attempt = 0; attempt < 4 && !glyph; ++attempt) {
            for (const Font& f : fonts) {
                auto it = f.byCodePoint.find(cp);
                if (it != f.byCodePoint.end()) {
                    glyph = &f.glyphs[it->second];
                    break;
                }
            }
            if (!glyph) {
                if (attempt == 0) {
                    ++missing;
                    std::fprintf(stderr, "%s U+%04X",
                                 missing == 1 ? "glyphgen: stand-ins for" : ",", unsigned(cp));
                }
                cp = standIn(cp);
            }
        }
        std::fprintf(out, "    {");
        for (int r = 0; r < height; ++r)
            std::fprintf(out, "0x%02X%s", glyph ? (*glyph)[r] : 0, r + 1 < height ? "," : "");
        std::fprintf(out, "},  // %d\n", code);
    }
    std::fprintf(out, "};\n\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: glyphgen OUT.cpp --h16 FONT... --h8 FONT...\n");
        return 2;
    }
    std::vector<Font> fonts16, fonts8;
    std::vector<Font>* target = nullptr;
    for (int a = 2; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--h16") {
            target = &fonts16;
            continue;
        }
        if (arg == "--h8") {
            target = &fonts8;
            continue;
        }
        if (!target) {
            std::fprintf(stderr, "glyphgen: say --h16 or --h8 before %s\n", argv[a]);
            return 2;
        }
        Font f;
        std::string error;
        if (!loadFont(arg, f, error)) {
            std::fprintf(stderr, "glyphgen: %s\n", error.c_str());
            return 1;
        }
        int want = target == &fonts16 ? 16 : 8;
        if (f.height != want) {
            std::fprintf(stderr, "glyphgen: %s is %d lines high, %d expected\n", arg.c_str(),
                         f.height, want);
            return 1;
        }
        target->push_back(std::move(f));
    }
    if (fonts16.empty() || fonts8.empty()) {
        std::fprintf(stderr, "glyphgen: both an 8x16 and an 8x8 font are needed\n");
        return 2;
    }
    std::string outPath = argv[1];
    std::string tmpPath = outPath + ".tmp";
    FILE* out = std::fopen(tmpPath.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "glyphgen: cannot write %s\n", tmpPath.c_str());
        return 1;
    }
    std::fprintf(out, "// Generated at build time from the system's console fonts; do not edit.\n");
    std::fprintf(out, "#include \"platform/vgaglyphs.h\"\n\nnamespace vesper {\n\n");
    int missing = 0;
    emitTable(out, "kVgaGlyphs8x16", fonts16, 16, missing);
    emitTable(out, "kVgaGlyphs8x8", fonts8, 8, missing);
    std::fprintf(out, "}  // namespace vesper\n");
    bool ok = std::fclose(out) == 0;
    if (!ok || std::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
        std::fprintf(stderr, "glyphgen: cannot write %s\n", outPath.c_str());
        std::remove(tmpPath.c_str());
        return 1;
    }
    if (missing) std::fprintf(stderr, " (%d glyphs the fonts lack)\n", missing);
    return 0;
}
