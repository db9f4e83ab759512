// Key codes as the keyboard delivers them: characters give their code, a key without a
// character gives 0 and then its scan code.
#pragma once
#include <cstdint>

namespace vesper::keys {

inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEscape = 27;
inline constexpr uint8_t kSpace = 32;
inline constexpr uint8_t kExtended = 0;  // announces a scan code

// Scan codes, read after kExtended. "K" and "M" share the codes of Left and Right.
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kPageUp = 73;
inline constexpr uint8_t kPageDown = 81;
inline constexpr uint8_t kF1 = 59;  // help
inline constexpr uint8_t kF2 = 60;  // a picture of the screen

// Shift states held with a key, as the keyboard flags report them beside the code; the
// code itself is the same with or without them.
inline constexpr uint8_t kShiftHeld = 1;
inline constexpr uint8_t kCtrlHeld = 2;

}  // namespace vesper::keys
