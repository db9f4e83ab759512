// The colours of one renderPicture call, kept so that a pixel is computed once however
// often the passes ask for it: a pass that goes over a region again (the single pass and
// guessing in a symmetric picture) finds the colours there, and the predictors of the
// passes fill it ahead of them in large batches. One byte of colour and one bit of
// "known" a pixel; a colour outside 0..255 is not kept and is computed again when asked
// for. Internal to the render library.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vesper {

class ColourMemo {
public:
    bool on() const { return tilesAcross_ > 0; }
    // Columns 0..columns - 1 and rows 0..rows - 1, none known.
    void allocate(int columns, int rows) {
        tilesAcross_ = (static_cast<std::size_t>(columns) + 7) / 8;
        const std::size_t tiles = tilesAcross_ * ((static_cast<std::size_t>(rows) + 7) / 8);
        // Read only where known: left as the allocator gives it.
        colours_ = std::make_unique_for_overwrite<uint8_t[]>(tiles * 64);
        known_.assign(tiles, 0);
        taken_.assign(tiles, 0);
    }
    // Pixels of mirrored columns or rows (a table giving the one whose colour a column or
    // row shares by exact symmetry, or -1; null for none) share that one's entry: a
    // colour known for either is known for both, and either's batch takes both.
    void mirror(const int* columnOf, const int* rowOf) {
        columnOf_ = columnOf;
        rowOf_ = rowOf;
    }
    // The caller keeps x and y within the allocated columns and rows.
    bool known(int x, int y) const {
        const std::size_t i = index(x, y);
        return (known_[i >> 6] >> (i & 63)) & 1u;
    }
    int16_t colour(int x, int y) const { return colours_[index(x, y)]; }
    // The colour where known, otherwise -1: one look-up for both.
    int16_t colourOrNone(int x, int y) const {
        const std::size_t i = index(x, y);
        return (known_[i >> 6] >> (i & 63)) & 1u ? colours_[i] : int16_t{-1};
    }
    void store(int x, int y, int16_t colour) {
        if (colour < 0 || colour > 255) return;
        const std::size_t i = index(x, y);
        colours_[i] = static_cast<uint8_t>(colour);
        known_[i >> 6] |= uint64_t{1} << (i & 63);
    }

    // A pixel listed for a batch is marked taken until settle gives its colour (or
    // forgets it: a colour the memo cannot keep, or a batch dropped unfinished), so that
    // no other batch lists it meanwhile.
    bool takenOrKnown(int x, int y) const {
        const std::size_t i = index(x, y);
        return ((known_[i >> 6] | taken_[i >> 6]) >> (i & 63)) & 1u;
    }
    // takenOrKnown, and where neither, take: true when taken now.
    bool takeNew(int x, int y) {
        const std::size_t i = index(x, y);
        const uint64_t bit = uint64_t{1} << (i & 63);
        if ((known_[i >> 6] | taken_[i >> 6]) & bit) return false;
        taken_[i >> 6] |= bit;
        return true;
    }
    void take(int x, int y) {
        const std::size_t i = index(x, y);
        taken_[i >> 6] |= uint64_t{1} << (i & 63);
    }
    void settle(int x, int y, int16_t colour) {
        const std::size_t i = index(x, y);
        const uint64_t bit = uint64_t{1} << (i & 63);
        taken_[i >> 6] &= ~bit;
        if (colour < 0 || colour > 255) return;
        colours_[i] = static_cast<uint8_t>(colour);
        known_[i >> 6] |= bit;
    }

private:
    // In tiles of 8 x 8 pixels, whose known bits make one word: the passes go over the
    // memo by rows (guessing, boundary tracing) and by columns (the single pass) alike.
    std::size_t index(int x, int y) const {
        if (columnOf_ && columnOf_[x] >= 0) x = columnOf_[x];
        if (rowOf_ && rowOf_[y] >= 0) y = rowOf_[y];
        const auto cx = static_cast<std::size_t>(x);
        const auto cy = static_cast<std::size_t>(y);
        return ((cy >> 3) * tilesAcross_ + (cx >> 3)) * 64 + (cy & 7) * 8 + (cx & 7);
    }
    std::size_t tilesAcross_ = 0;
    std::unique_ptr<uint8_t[]> colours_;
    std::vector<uint64_t> known_;
    std::vector<uint64_t> taken_;
    const int* columnOf_ = nullptr;
    const int* rowOf_ = nullptr;
};

// The single pass's memo. The pass computes runs of rows column by column, so what it
// knows of a column is one run of rows, whose colours lie in order: a later region finds
// them with a comparison, where a pixel's own look-up would cost more than computing an
// easy one again. Colours outside 0..255 are not kept: a column with one keeps its run.
class ColumnMemo {
public:
    bool on() const { return rows_ > 0; }
    void allocate(int columns, int rows) {
        rows_ = static_cast<std::size_t>(rows);
        colours_ =
            std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(columns) * rows_);
        first_.assign(static_cast<std::size_t>(columns), rows);
        last_.assign(static_cast<std::size_t>(columns), -1);
    }
    // The run of rows known in column x (empty when first > last).
    int first(int x) const { return first_[static_cast<std::size_t>(x)]; }
    int last(int x) const { return last_[static_cast<std::size_t>(x)]; }
    uint8_t* column(int x) { return &colours_[static_cast<std::size_t>(x) * rows_]; }
    const uint8_t* column(int x) const { return &colours_[static_cast<std::size_t>(x) * rows_]; }
    // Rows a..b of column x now hold their colours: the run becomes their union with the
    // run before (or, where the two neither meet nor touch, these rows alone).
    void know(int x, int a, int b) {
        const auto cx = static_cast<std::size_t>(x);
        int& first = first_[cx];
        int& last = last_[cx];
        if (first > last || a > last + 1 || b < first - 1) {
            first = a;
            last = b;
        } else {
            first = std::min(first, a);
            last = std::max(last, b);
        }
    }

private:
    std::size_t rows_ = 0;
    std::unique_ptr<uint8_t[]> colours_;  // read only within the runs
    std::vector<int> first_;
    std::vector<int> last_;
};

}  // namespace vesper
