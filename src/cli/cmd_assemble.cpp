// `assemble`: tiles rendered with `render --tile` (or --region) put together into one
// PNG. Every tile's chunk is read first and the set checked: one picture, one render,
// one palette, each pixel in exactly one tile. The picture is then written a row at a
// time from the tiles that cross the row, each read a row at a time: memory holds one
// row of the picture and a decoder for each tile of the band being read, never the
// picture itself.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/tilestamp.h"
#include "platform/pngio.h"

namespace vesper {

namespace {

struct Tile {
    std::string path;
    TileStamp stamp;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "vesperlyn assemble: %s\n", message.c_str());
    return 2;
}

std::string at(int64_t x, int64_t y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Why the tiles do not cover the picture exactly once, or nullopt when they do.
std::optional<std::string> coverageProblem(const std::vector<Tile>& tiles) {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const TileStamp& a = tiles[i].stamp;
        for (std::size_t j = i + 1; j < tiles.size(); ++j) {
            const TileStamp& b = tiles[j].stamp;
            const int64_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
            if (x < std::min(a.x + a.w, b.x + b.w) && y < std::min(a.y + a.h, b.y + b.h))
                return tiles[i].path + " and " + tiles[j].path + " overlap at pixel " + at(x, y);
        }
    }
    // Without overlaps, a row's coverage changes only where a tile starts or ends: the
    // first pixel left out, if any, lies on one of those rows.
    const TileStamp& picture = tiles[0].stamp;
    std::vector<int64_t> rows = {0};
    for (const Tile& t : tiles) rows.insert(rows.end(), {t.stamp.y, t.stamp.y + t.stamp.h});
    std::sort(rows.begin(), rows.end());
    for (int64_t y : rows) {
        if (y >= picture.pictureHeight) continue;
        std::vector<std::pair<int64_t, int64_t>> spans;
        for (const Tile& t : tiles)
            if (y >= t.stamp.y && y < t.stamp.y + t.stamp.h)
                spans.emplace_back(t.stamp.x, t.stamp.x + t.stamp.w);
        std::sort(spans.begin(), spans.end());
        int64_t x = 0;
        for (const auto& [from, to] : spans) {
            if (from > x) break;
            x = to;
        }
        if (x < picture.pictureWidth)
            return "no tile holds pixel " + at(x, y) + " of the " +
                   std::to_string(picture.pictureWidth) + "x" +
                   std::to_string(picture.pictureHeight) + " picture";
    }
    return std::nullopt;
}

int assembleCommand(int argc, char** argv) {
    std::string out;
    CommandSpec spec;
    spec.command = "assemble";
    spec.synopsis =
        "Usage: vesperlyn assemble --out BIG.png TILE.png...\n"
        "\n"
        "Puts the tiles of one picture (from vesperlyn render --tile or --region), given in\n"
        "any order, together into one indexed PNG of any size. The tiles must come from one\n"
        "render and hold every pixel of the picture exactly once.\n";
    spec.optionsTitle = "Options:";
    spec.options = {{"--out", "BIG.png", "the picture to write",
                     [&out](const std::vector<std::string>& v) -> std::optional<std::string> {
                         if (v[0].empty()) return std::string("--out needs a file name");
                         out = v[0];
                         return std::nullopt;
                     }}};
    const ParsedArguments parsed = parseArguments(spec, argc, argv);
    if (auto code = endOfParsing(spec, parsed)) return *code;
    if (out.empty()) return usageError(spec, "where to? add --out BIG.png");
    if (parsed.positional.empty()) return usageError(spec, "which tiles?");
    if (auto why = checkOutputs(parsed.positional, {{"--out", out}})) return fail(*why);

    // Every tile's chunk and palette, before anything is written.
    std::vector<Tile> tiles;
    std::vector<uint32_t> palette;
    std::string error;
    for (const std::string& path : parsed.positional) {
        PngRowReader reader;
        if (!reader.open(path, &error)) return fail(error);
        const std::optional<std::string> text = reader.text(kTileKeyword);
        if (!text) return fail(path + ": not a tile (no tile chunk; render it with --tile)");
        const std::optional<TileStamp> stamp = parseTileStamp(*text);
        if (!stamp) return fail(path + ": its tile chunk is damaged");
        if (stamp->w != reader.width() || stamp->h != reader.height())
            return fail(path + ": its tile chunk does not match its size");
        if (!tiles.empty()) {
            const Tile& first = tiles.front();
            if (stamp->pictureWidth != first.stamp.pictureWidth ||
                stamp->pictureHeight != first.stamp.pictureHeight ||
                stamp->fingerprint != first.stamp.fingerprint)
                return fail(path + " and " + first.path + " are tiles of different renders");
            if (reader.palette() != palette)
                return fail(path + " and " + first.path + " have different palettes");
        } else {
            palette = reader.palette();
        }
        tiles.push_back({path, *stamp});
    }
    if (auto why = coverageProblem(tiles)) return fail(*why);

    // Band by band: the tiles that start on a row are opened there and closed after
    // their last row.
    std::sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) {
        return a.stamp.y != b.stamp.y ? a.stamp.y < b.stamp.y : a.stamp.x < b.stamp.x;
    });
    const TileStamp& picture = tiles[0].stamp;
    PngRowWriter writer;
    if (!writer.open(out, picture.pictureWidth, picture.pictureHeight, palette, &error))
        return fail(error);
    std::vector<uint8_t> row(static_cast<std::size_t>(picture.pictureWidth));
    struct Open {
        const Tile* tile;
        std::unique_ptr<PngRowReader> reader;
    };
    std::vector<Open> band;
    std::size_t next = 0;
    for (int64_t y = 0; y < picture.pictureHeight; ++y) {
        for (; next < tiles.size() && tiles[next].stamp.y == y; ++next) {
            auto reader = std::make_unique<PngRowReader>();
            if (!reader->open(tiles[next].path, &error)) return fail(error);
            if (reader->width() != tiles[next].stamp.w || reader->height() != tiles[next].stamp.h)
                return fail(tiles[next].path + ": changed while it was read");
            band.push_back({&tiles[next], std::move(reader)});
        }
        for (Open& o : band)
            if (!o.reader->readRow(row.data() + o.tile->stamp.x, &error)) return fail(error);
        if (!writer.writeRow(row.data(), &error)) return fail(error);
        std::erase_if(band,
                      [y](const Open& o) { return o.tile->stamp.y + o.tile->stamp.h == y + 1; });
    }
    if (!writer.finish(&error)) return fail(error);
    return 0;
}

}  // namespace

int runAssembleCommand(int argc, char** argv) {
    return withMemoryGuard("assemble", [&] { return assembleCommand(argc, argv); });
}

}  // namespace vesper
