#include "ui/entry.h"

#include <charconv>
#include <limits>

#include "platform/decimal.h"
#include "platform/keys.h"

namespace vesper {

namespace {

using namespace keys;
constexpr int kLastInnerColumn = 39;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberChar(uint8_t c) { return isDigit(static_cast<char>(c)) || c == '.' || c == '-'; }

// [-]digits, at least one digit; the digits without the sign, or empty when invalid.
std::string_view integerDigits(std::string_view text, bool& negative) {
    negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty()) return {};
    for (char c : digits) {
        if (!isDigit(c)) return {};
    }
    return digits;
}

// Steps shared by both entry boxes: frame, prompt, editor, closing repaint.
// Returns the typed text, or nothing useful when lastKey is Escape.
std::string runEntryBox(Session& session, std::string_view label) {
    Video& video = session.video();
    video.textColor(0);
    video.textBackground(7);
    drawFrame(video, 5, 15, 40, 20);
    fillCells(video, session.backdropCells, session.textRows, 6, 16, 39, 19, ' ');

    video.textColor(15);
    video.gotoXY(6, 16);
    std::string prompt = "Input ";
    prompt += label;
    prompt += ':';
    video.writeText(prompt);

    video.textColor(14);
    video.gotoXY(6, 18);
    return editLine(session);
}

void closeEntryBox(Session& session) {
    Video& video = session.video();
    video.textColor(7);
    video.textBackground(0);
    fillCells(video, session.backdropCells, session.textRows, 5, 15, 40, 20, 223);
    if (session.lastKey == kEscape) session.lastKey = kNeutralKey;
}

}  // namespace

std::string editLine(Session& session) {
    Video& video = session.video();
    const int startColumn = video.whereX();
    std::string text;
    do {
        const uint8_t key = session.readCommandKey();
        if (key == kBackspace) {
            if (!text.empty()) text.pop_back();
        } else if (isNumberChar(key)) {
            // The 0 of an extended key is no number character, so its scan code
            // arrives here on its own and is tested like any other code.
            if (text.size() < kEntryMaxChars) text.push_back(static_cast<char>(key));
        }
        const int row = video.whereY();
        video.gotoXY(startColumn, row);
        video.writeText(text);
        const int after = video.whereX();
        for (int x = after; x <= kLastInnerColumn; ++x) video.writeChar(' ');
        video.gotoXY(after, row);
    } while (session.lastKey != kEnter && session.lastKey != kEscape);
    return text;
}

double convertReal(std::string_view text) {
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
    bool point = false;
    bool anyDigit = false;
    for (char c : rest) {
        if (c == '.') {
            if (point) return 0;
            point = true;
        } else if (isDigit(c)) {
            anyDigit = true;
        } else {
            return 0;  // a minus sign after the first character, or anything else
        }
    }
    if (!anyDigit) return 0;  // "", "-", ".", "-."
    double value = 0;
    if (!decimalToDouble(text, std::chars_format::fixed, value)) return 0;
    return value + 0.0;  // "-0" shows as 0.00000000, not as a negative zero
}

int16_t convertInteger(std::string_view text) {
    bool negative = false;
    std::string_view digits = integerDigits(text, negative);
    if (digits.empty()) return 0;
    uint32_t low = 0;  // the value mod 65536, whatever the number of digits
    for (char c : digits) low = (low * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
    if (negative) low = (0x10000u - low) & 0xFFFFu;
    return static_cast<int16_t>(static_cast<uint16_t>(low));
}

long convertIntegerSaturated(std::string_view text) {
    bool negative = false;
    std::string_view digits = integerDigits(text, negative);
    if (digits.empty()) return 0;
    constexpr long kCap = std::numeric_limits<long>::max() / 10 - 10;
    long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > kCap) {
            value = kCap;
            break;
        }
    }
    return negative ? -value : value;
}

void inputReal(Session& session, std::string_view label, double& value) {
    const std::string text = runEntryBox(session, label);
    if (session.lastKey != kEscape) value = convertReal(text);
    closeEntryBox(session);
}

void inputInteger(Session& session, std::string_view label, int16_t& value, IntegerKind kind) {
    const std::string text = runEntryBox(session, label);
    if (session.lastKey != kEscape) {
        value = kind == IntegerKind::DecompDivision
                    ? clampDecompDivision(convertIntegerSaturated(text))
                    : convertInteger(text);
    }
    closeEntryBox(session);
}

}  // namespace vesper
