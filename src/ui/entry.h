// Numeric entry on the menu screen: the framed box in the lower middle of the screen,
// its line editor (digits, point, minus, Backspace) and the conversion of the typed
// text into the setting the menu passed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/session.h"

namespace vesper {

inline constexpr std::size_t kEntryMaxChars = 20;

// Edits a number at the cursor until Enter or Escape (lastKey tells which) and returns
// the text, also after Escape.
std::string editLine(Session& session);

// Text to number. Text that is not a complete number, the empty text included, gives 0.
// A real is [-]digits[.digits] with digits optional on either side of the point.
double convertReal(std::string_view text);
// An integer is [-]digits; outside -32768..32767 it keeps its low 16 bits, read signed.
int16_t convertInteger(std::string_view text);
// The same text read as an integer but saturated instead of wrapped, for settings that
// clamp to a range (0 for invalid text).
long convertIntegerSaturated(std::string_view text);

enum class IntegerKind {
    Plain,          // 16-bit wrap-around
    DecompDivision  // clamped to 1..255, as the sector tables need
};

// The entry box. The setting changes only when the entry ends with Enter; an Escape
// leaves lastKey at the neutral code so it cancels this entry and nothing more.
void inputReal(Session& session, std::string_view label, double& value);
void inputInteger(Session& session, std::string_view label, int16_t& value,
                  IntegerKind kind = IntegerKind::Plain);

}  // namespace vesper
