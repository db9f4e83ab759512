// Screen shots and screen images, shared by the backends and the batch commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pngio.h"
#include "platform/video.h"

namespace vesper {

// An RGB image of what the screen shows (text through the VGA glyphs, graphics through
// the displayed palette), 0xRRGGBB per pixel, row-major.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
RgbImage renderScreen(const Video& video);
// A palette entry as the screen shows it, 0xRRGGBB (as renderScreen's pixels).
uint32_t shownColour(ColourValue value);

// Writes `base`.png (and `base`.txt for a text screen): a graphics screen as an 8-bit
// indexed PNG of the colour indices with the displayed palette; a text screen as UTF-8
// text, one line per row, plus a picture of it. False with a message on failure.
bool writeShot(const Video& video, const std::string& base, std::string* error);

// The graphics screen as an indexed PNG at exactly `path`, a big one compressed on
// `threads` threads (0: one per core), those of `lent` when given.
bool writeGraphicsPng(const Video& video, const std::string& path, std::string* error,
                      int threads = 0, const PngThreads& lent = {});
// The same PNG's bytes.
bool encodeGraphicsPng(const Video& video, std::vector<uint8_t>& out, std::string* error);

// The text screen as UTF-8 lines (code page 437 mapped to Unicode), one per row.
std::string textScreenUtf8(const Video& video);

// Code page 437 to Unicode.
char32_t cp437ToUnicode(uint8_t code);

}  // namespace vesper
