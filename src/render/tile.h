// Pictures larger than one screen, rendered in parts: the grid a picture is cut into for
// N tiles, and the render of one part (a tile or any rectangle of the picture) on a
// surface of the part's own size, each pixel coloured exactly as the whole picture's
// single pass colours it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "render/render.h"

namespace vesper {

// A rectangle of a picture, in the picture's pixels.
struct PictureRect {
    int64_t x = 0;  // first column
    int64_t y = 0;  // first row
    int64_t w = 0;  // columns
    int64_t h = 0;  // rows
    bool operator==(const PictureRect&) const = default;
};

// How N tiles cut a W x H picture: `columns` x `rows` = N, of the factor pairs the one
// whose tiles are nearest to square (tile width over height nearest 1, as a ratio either
// way), the one with fewer columns on a tie; a pair with more columns than W or more
// rows than H is never taken.
struct TileGrid {
    int64_t columns = 0;
    int64_t rows = 0;
};
std::optional<TileGrid> tileGrid(int64_t width, int64_t height, int64_t tiles);

// Tile `index` (1..columns * rows, left to right and then down) of the grid: the first
// W mod columns tile columns are one pixel wider than the others, the first H mod rows
// tile rows one pixel taller, so sizes differ by at most one.
PictureRect tileRect(int64_t width, int64_t height, const TileGrid& grid, int64_t index);

// Renders `part` of the whole picture of `pictureWidth` x `pictureHeight` pixels (whose
// window the settings hold) onto the screen of env, which has the part's size. The
// colours are those the single pass gives the whole picture: its coordinate tables, its
// mirror axes (a mirrored pixel takes its source's colour, wherever that lies) and, where
// a colour reads the one before, its evaluation order. nullopt when done, else why it
// cannot be (a picture too large for colours that read the one before). Colours a test
// supplies in env.colourSource are taken by the pixel's place in the whole picture.
std::optional<std::string> renderPart(RenderEnv& env, int64_t pictureWidth, int64_t pictureHeight,
                                      const PictureRect& part);

}  // namespace vesper
