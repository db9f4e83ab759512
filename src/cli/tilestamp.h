// What a tile's PNG records about where it belongs: the whole picture's size, the tile's
// rectangle in it and a fingerprint of the render settings, kept in a tEXt chunk, so
// that `assemble` can put tiles together in any order and refuse tiles of another render.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesper {

// The chunk's keyword.
inline constexpr const char* kTileKeyword = "vesperlyn tile";

struct TileStamp {
    int64_t pictureWidth = 0;
    int64_t pictureHeight = 0;
    int64_t x = 0, y = 0, w = 0, h = 0;  // the tile's rectangle in the picture
    uint64_t fingerprint = 0;            // of everything that decides the colours
    bool operator==(const TileStamp&) const = default;
};

// "picture 32768x32768 tile 0 0 8192 8192 render 0123456789abcdef".
std::string formatTileStamp(const TileStamp& stamp);
// The stamp of a chunk's text, or nullopt when it is not one: every number present, in
// range (sides 1..2^31 - 1, the tile non-empty and within the picture), nothing after.
std::optional<TileStamp> parseTileStamp(const std::string& text);

// FNV-1a of the bytes, for the fingerprint.
uint64_t fingerprintOf(const std::vector<uint8_t>& bytes, uint64_t hash = 14695981039346656037ull);

}  // namespace vesper
