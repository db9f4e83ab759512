// The tile chunk's text, written and read strictly: a chunk that was cut short or
// changed by hand is refused, never half understood.
#include "cli/tilestamp.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace vesper {

std::string formatTileStamp(const TileStamp& s) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "picture %" PRId64 "x%" PRId64 " tile %" PRId64 " %" PRId64 " %" PRId64
                  " %" PRId64 " render %016" PRIx64,
                  s.pictureWidth, s.pictureHeight, s.x, s.y, s.w, s.h, s.fingerprint);
    return text;
}

std::optional<TileStamp> parseTileStamp(const std::string& text) {
    TileStamp s;
    char fingerprint[17] = {0};
    int used = -1;
    if (std::sscanf(text.c_str(),
                    "picture %" SCNd64 "x%" SCNd64 " tile %" SCNd64 " %" SCNd64 " %" SCNd64
                    " %" SCNd64 " render %16[0-9a-f]%n",
                    &s.pictureWidth, &s.pictureHeight, &s.x, &s.y, &s.w, &s.h, fingerprint,
                    &used) != 7 ||
        used < 0 || static_cast<std::size_t>(used) != text.size())
        return std::nullopt;
    // Exactly as written: the same text comes back from formatTileStamp.
    s.fingerprint = std::strtoull(fingerprint, nullptr, 16);
    if (formatTileStamp(s) != text) return std::nullopt;
    constexpr int64_t kLimit = 0x7fffffff;
    if (s.pictureWidth < 1 || s.pictureHeight < 1 || s.pictureWidth > kLimit ||
        s.pictureHeight > kLimit || s.w < 1 || s.h < 1 || s.x < 0 || s.y < 0 ||
        s.x > s.pictureWidth - s.w || s.y > s.pictureHeight - s.h)
        return std::nullopt;
    return s;
}

uint64_t fingerprintOf(const std::vector<uint8_t>& bytes, uint64_t hash) {
    for (uint8_t b : bytes) {
        hash ^= b;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace vesper
