// Colourings: from the end of an orbit to a colour index, and the fitting of that colour
// to the number of colours of the mode.
//
// Colours are 16-bit signed. Sums and products of colours are formed wider and their
// low 16 bits taken, so they wrap exactly as 16-bit arithmetic would. A real that is
// rounded to a colour never reaches an integer conversion when it is NaN, infinite or
// beyond the 32-bit range: settings loaded from a file can hold any double.
#pragma once
#include <cstdint>

#include "engine/orbit.h"
#include "engine/settings.h"

namespace vesper {

// Nearest integer with halves away from zero, as a 32-bit integer; NaN, infinities and
// values whose rounding leaves the 32-bit range give 0.
int32_t roundToInt32(double x);

// Low 16 bits of a wider integer, as a signed colour.
inline int16_t low16(int64_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x & 0xFFFF)); }

// Magnitude of a colour: -32768 has magnitude 32768, which no 16-bit colour can hold.
inline int32_t colourMagnitude(int16_t c) { return c < 0 ? -static_cast<int32_t>(c) : c; }

// Sector (1 .. division + 1) of the angle of (x, y) in a table of division + 1 boundaries;
// 15 when x is 0. A non-finite point gives division + 1 without reading past the table.
int16_t decompositionSector(double x, double y, const double* table, int16_t division);

// 1, 2 or 4: how one step of the Attractor Basin map with param1 moves (x, y).
int16_t attractorClass(double x, double y, double param1);

// The colour of the two Newton types, from the basin of the final point and the count.
int16_t newtonBasinColour(double u, double v, int32_t n);

// What the colourings read besides the orbit.
struct ColouringInputs {
    const FractalSettings* settings;
    int numColors;
    const double* outsideDecompTable;
    int16_t outsideDecompDivision;  // within 1..255
    const double* insideDecompTable;
    int16_t insideDecompDivision;  // within 1..255
    int16_t lastColour;            // the colour the previous evaluation returned
};

int16_t outsideColour(const OrbitState& o, const ColouringInputs& in);
int16_t insideColour(const OrbitState& o, const ColouringInputs& in);

// Brings a colour into 0 .. numColors - 1 (numColors >= 2); a negative colour is made
// positive after the range step and may then lie above the range. With pass method "B"
// a 0 becomes 1, because the boundary trace uses 0 for "not computed yet".
int16_t fitColour(int16_t colour, int numColors, char renderMethodKey);

}  // namespace vesper
