// The parameter file (.FRC): one value per line in a fixed order, CR LF line ends,
// three lines present only when earlier lines ask for them. The writer and the reader
// mirror each other line by line; both work on bytes so that tests and the batch
// commands need no disk.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/deepview.h"
#include "engine/settings.h"

namespace vesper {

// Everything a parameter file stores, by reference into the run's state.
struct StoredParams {
    FractalSettings& settings;
    int16_t& resumeX;       // where an interrupted pass stopped: column
    int16_t& resumeY;       // and row
    char& renderMethodKey;  // '1', 'T', 'G' or 'B'
    bool& fullView;
};

// With `deep`, a window or limit that the lines cannot hold (a deep window other than the
// doubles' own, or a limit past 16 bits) follows them as extension lines: the marker
// kDeepMarker, then centre-re=, centre-im=, width= and iterations= lines.
inline constexpr std::string_view kDeepMarker = "[deep window]";
std::vector<uint8_t> writeParameters(const StoredParams& p, const DeepView* deep = nullptr);

// Assigns each field as its line is read. A file that ends early leaves every field it
// no longer reaches at its current value. Returns the number of lines consumed.
// With `deep`: the extension lines, when present and sound, are stored there and true is
// returned in `*deepRead`; lines that are not (a non-number, too many digits, a width not
// above 0, an absurd exponent) are ignored as a whole, with the reason in `*deepNote`.
int readParameters(std::span<const uint8_t> bytes, const StoredParams& p, DeepView* deep = nullptr,
                   bool* deepRead = nullptr, std::string* deepNote = nullptr);

// Decimal text without leading zeros or blanks, "-" for negative values.
std::string intToText(long value);

// Fixed-point text with exactly 18 digits after the point: the value rounded once to
// 18 significant digits (or to the 18th decimal, when that is coarser), then zeros.
// A value that is not finite is written as 0.
std::string realToText(double value);

std::string flagToText(bool flag);

// The reading rules of the file's lines.
int16_t textToInt(std::string_view line);  // not a whole 16-bit number: 0
long textToLong(std::string_view line);    // not a whole number: 0
double textToReal(std::string_view line);  // not a number: 0
bool textToFlag(std::string_view line);    // exactly "YES"

}  // namespace vesper
