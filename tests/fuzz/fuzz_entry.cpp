// The entry box's numbers. The first byte picks what the rest is:
//   0      text for the three conversions, each checked against an independent reading
//          (the C library for reals; the last 16 digits for the 16-bit wrap, since
//          10^16 is a multiple of 65536);
//   1..3   keys typed into the real, integer or decomposition-division box on a menu
//          screen: the text never passes 20 characters or the box, nothing outside
//          the box changes, the stored value is the conversion of what was typed (or
//          the old value after Escape), and closing the box gives the screen back.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/pc.h"
#include "test_host.h"
#include "ui/entry.h"
#include "ui/session.h"

using namespace vesper;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberChar(uint8_t c) { return isDigit(static_cast<char>(c)) || c == '.' || c == '-'; }

bool validReal(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    int points = 0, digits = 0;
    for (char c : t) {
        if (c == '.')
            ++points;
        else if (isDigit(c))
            ++digits;
        else
            return false;
    }
    return points <= 1 && digits >= 1;
}

bool validInteger(std::string_view t) {
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    if (t.empty()) return false;
    for (char c : t)
        if (!isDigit(c)) return false;
    return true;
}

void checkConversions(std::string_view text) {
    const std::string s(text);
    const double real = convertReal(text);
    FUZZ_CHECK(!std::signbit(real) || real != 0, "negative zero from '%s'", s.c_str());
    if (!validReal(text)) {
        FUZZ_CHECK(real == 0, "'%s' is no real but gave %g", s.c_str(), real);
    } else if (s.find_first_of("123456789") == std::string::npos) {
        FUZZ_CHECK(real == 0, "'%s' gave %g", s.c_str(), real);
    } else {
        errno = 0;
        const double want = std::strtod(s.c_str(), nullptr);
        if (std::isnormal(want))
            FUZZ_CHECK(real == want, "'%s' gave %.17g, not %.17g", s.c_str(), real, want);
        else  // beyond the range of a double either way: 0 or the library's nearest
            FUZZ_CHECK(real == 0 || real == want, "'%s' gave %g", s.c_str(), real);
    }

    const int16_t wrapped = convertInteger(text);
    const long saturated = convertIntegerSaturated(text);
    if (!validInteger(text)) {
        FUZZ_CHECK(wrapped == 0 && saturated == 0, "'%s' is no integer but gave %d / %ld",
                   s.c_str(), wrapped, saturated);
        return;
    }
    const bool negative = text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    const std::string_view last16 = digits.size() > 16 ? digits.substr(digits.size() - 16) : digits;
    uint64_t low = 0;
    for (char c : last16) low = low * 10 + static_cast<uint64_t>(c - '0');
    uint16_t bits = static_cast<uint16_t>(low % 65536);
    if (negative) bits = static_cast<uint16_t>(65536 - bits);
    FUZZ_CHECK(wrapped == static_cast<int16_t>(bits), "'%s' wrapped to %d", s.c_str(), wrapped);

    const std::size_t significant = digits.find_first_not_of('0');
    const std::size_t width =
        significant == std::string_view::npos ? 0 : digits.size() - significant;
    if (width <= 17) {
        const long exact = std::strtol(s.c_str(), nullptr, 10);
        FUZZ_CHECK(saturated == exact, "'%s' saturated to %ld", s.c_str(), saturated);
    } else {
        FUZZ_CHECK(negative ? saturated <= -100000000000000000L : saturated >= 100000000000000000L,
                   "'%s' saturated to %ld", s.c_str(), saturated);
    }
    const int16_t division = clampDecompDivision(saturated);
    FUZZ_CHECK(division >= 1 && division <= 255, "division %d", division);
}

// While the box is open the frame stays whole and the cursor stays on the text row.
// (Cells outside the box are compared once it has closed: nothing repaints them, so a
// stray write would still show.)
void checkOpenBox(const Video& video) {
    // The frame stays whole: its corners are the double-line ones.
    FUZZ_CHECK(video.cell(5, 15).ch == 201 && video.cell(40, 15).ch == 187 &&
                   video.cell(5, 20).ch == 200 && video.cell(40, 20).ch == 188,
               "the frame was overwritten");
    FUZZ_CHECK(video.whereY() == 18 && video.whereX() >= 6 && video.whereX() <= 26,
               "cursor at (%d, %d)", video.whereX(), video.whereY());
}

void checkEntryBox(int kind, std::string_view keys) {
    Video video;
    video.setVideoMode(kTextModeColour);
    // Keys from the input; when they run out the run ends as a script would.
    test::TestHost host;
    host.typeCodes(keys);
    bool boxOpen = false;
    host.onRead = [&] {
        if (boxOpen) checkOpenBox(video);
    };
    Pc pc{video, host, FileSystem{}};
    Session session(pc);
    for (int row = 2; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            session.backdropCells.at(col, row) = {static_cast<uint8_t>(col % 16),
                                                  static_cast<uint8_t>(row % 8)};
    fillCells(video, session.backdropCells, session.textRows, 1, 2, 80, session.textRows, 223);
    const std::vector<TextCell> before =
        video.cells();  // the screen as it was before the box opened

    // What the editor should end with: Backspace removes, number characters are added up
    // to 20, everything else (the 0 of an extended key included) is ignored.
    std::string typed;
    bool finished = false;
    uint8_t endKey = 0;
    for (uint8_t k : keys) {
        if (k == 13 || k == 27) {
            finished = true;
            endKey = k;
            break;
        }
        if (k == 8) {
            if (!typed.empty()) typed.pop_back();
        } else if (isNumberChar(k) && typed.size() < kEntryMaxChars) {
            typed.push_back(static_cast<char>(k));
        }
    }

    const double oldReal = 12.5;
    const int16_t oldInt = 77;
    double real = oldReal;
    int16_t integer = oldInt;
    boxOpen = true;
    try {
        if (kind == 1)
            inputReal(session, "First Parameter", real);
        else
            inputInteger(session, "Maximum iterations", integer,
                         kind == 2 ? IntegerKind::Plain : IntegerKind::DecompDivision);
    } catch (const SessionEnd&) {
        FUZZ_CHECK(!finished, "the box asked for a key after Enter or Escape");
        return;
    }
    boxOpen = false;
    FUZZ_CHECK(finished, "the box closed without Enter or Escape");
    FUZZ_CHECK(video.cells() == before, "closing the box did not give the screen back");
    if (endKey == 27) {
        FUZZ_CHECK(real == oldReal && integer == oldInt && session.lastKey == kNeutralKey,
                   "Escape stored a value");
        return;
    }
    FUZZ_CHECK(session.lastKey == 13, "lastKey %d after Enter", session.lastKey);
    if (kind == 1) {
        FUZZ_CHECK(real == convertReal(typed) && std::isfinite(real), "'%s' stored %g",
                   typed.c_str(), real);
    } else if (kind == 2) {
        FUZZ_CHECK(integer == convertInteger(typed), "'%s' stored %d", typed.c_str(), integer);
    } else {
        FUZZ_CHECK(integer == clampDecompDivision(convertIntegerSaturated(typed)) && integer >= 1 &&
                       integer <= 255,
                   "'%s' stored division %d", typed.c_str(), integer);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const int kind = data[0] % 4;
    // Twenty characters fill the field; keys past a few hundred add nothing new.
    if (kind != 0 && rest.size() > 300) return 0;
    if (kind == 0)
        checkConversions(rest);
    else
        checkEntryBox(kind, rest);
    return 0;
}
