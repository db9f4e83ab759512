// Key-script parser and player. See keyscript.h for the model.
#include "platform/headless/keyscript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace vesper {
namespace {

// One row of the table behind {enter}, {up} and the like. A plain key types one byte and an
// extended key types two, so a program needs two reads to take in {up}: first 0, then 72.
struct NamedKey {
    std::string_view name;
    uint8_t code;   // the character code, or the scan code when extended
    bool extended;  // typed as 0 then the scan code
};

// Names are in lower case because the parser lowers a token's word before it searches here. Keep
// the array size equal to the number of rows: a spare slot would have an empty name, which the
// token {} would then match.
constexpr std::array<NamedKey, 25> kNamedKeys{{
    {"enter", 13, false}, {"esc", 27, false}, {"bksp", 8, false}, {"tab", 9, false},
    {"space", 32, false}, {"up", 72, true},   {"down", 80, true}, {"left", 75, true},
    {"right", 77, true},  {"pgup", 73, true}, {"pgdn", 81, true}, {"home", 71, true},
    {"end", 79, true},    {"ins", 82, true},  {"del", 83, true},  {"f1", 59, true},
    {"f2", 60, true},     {"f3", 61, true},   {"f4", 62, true},   {"f5", 63, true},
    {"f6", 64, true},     {"f7", 65, true},   {"f8", 66, true},   {"f9", 67, true},
    {"f10", 68, true},
}};

// Blanks between items only lay out the script and type nothing, so a space for the program must
// be written {space} and a line end {enter}.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string lower(std::string_view s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Decimal digits only, no sign; false when empty, not a number or above `max`.
bool parseNumber(std::string_view s, int64_t max, int64_t* value) {
    // The length is checked before any arithmetic: twelve digits reach at most 999999999999, so v
    // cannot overflow. Leading zeros count towards the twelve.
    if (s.empty() || s.size() > 12) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// Blank-separated words of a token's argument.
std::vector<std::string_view> words(std::string_view arg) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < arg.size()) {
        while (i < arg.size() && arg[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < arg.size() && arg[i] != ' ') ++i;
        // The test keeps trailing spaces from adding an empty word, so the size of the result is
        // the true number of arguments, which mouseToken() compares exactly.
        if (i > start) out.push_back(arg.substr(start, i - start));
    }
    return out;
}

// An optional minus sign and decimal digits, within -max..max.
bool parseSigned(std::string_view s, int64_t max, int64_t* value) {
    // The sign is taken off here because parseNumber() accepts none, so "--5" is refused. The
    // limit applies to the digits: with a max of 100, "-100" passes and "-101" fails.
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    if (!parseNumber(s, max, value)) return false;
    if (negative) *value = -*value;
    return true;
}

// Both limits lie well inside int, so the narrowing casts in mouseEvent() lose nothing. The usage
// messages in mouseToken() spell the same numbers out and must change with them.
constexpr int64_t kMaxCoordinate = 32767;
constexpr int64_t kMaxNotches = 100;

MouseEvent mouseEvent(MouseEvent::Kind kind, int64_t x, int64_t y, uint8_t button = 0,
                      int64_t notches = 0) {
    MouseEvent e;
    e.kind = kind;
    e.button = button;
    e.x = static_cast<int>(x);
    e.y = static_cast<int>(y);
    e.notches = static_cast<int>(notches);
    return e;
}

// The events of mouse token `name` with argument `arg`; nullopt and the token's usage
// when the numbers are wrong, and nullopt with an empty message for a name that is not
// a mouse token.
std::optional<std::vector<MouseEvent>> mouseToken(const std::string& name, std::string_view arg,
                                                  std::string* usage) {
    using K = MouseEvent::Kind;
    const std::vector<std::string_view> w = words(arg);
    // Word w[i] is parsed into v[i], so the indexes agree for every token. The check in
    // coordinates() that the word count is exactly from + count, at most 4 in the calls below,
    // keeps both arrays in range and refuses surplus words.
    int64_t v[4] = {0, 0, 0, 0};
    auto coordinates = [&](std::size_t from, std::size_t count) {
        if (w.size() != from + count) return false;
        for (std::size_t i = from; i < from + count; ++i)
            if (!parseNumber(w[i], kMaxCoordinate, &v[i])) return false;
        return true;
    };
    // An empty usage is how the caller tells "not a mouse token" from "a mouse token with bad
    // numbers", so it is cleared before the name is looked at.
    usage->clear();
    if (name == "move" || name == "click" || name == "rclick") {
        if (!coordinates(0, 2)) {
            *usage = "{" + name + " X Y} needs two coordinates from 0 to 32767";
            return std::nullopt;
        }
        if (name == "move") return std::vector<MouseEvent>{mouseEvent(K::Move, v[0], v[1])};
        const uint8_t button = name == "click" ? kLeftButton : kRightButton;
        return std::vector<MouseEvent>{mouseEvent(K::Press, v[0], v[1], button),
                                       mouseEvent(K::Release, v[0], v[1], button)};
    }
    if (name == "drag") {
        if (!coordinates(0, 4)) {
            *usage = "{drag X1 Y1 X2 Y2} needs four coordinates from 0 to 32767";
            return std::nullopt;
        }
        // The button is pressed at the first point and released at the second. The three events
        // form one script item, so no shot or key of the script can fall between them.
        return std::vector<MouseEvent>{mouseEvent(K::Press, v[0], v[1], kLeftButton),
                                       mouseEvent(K::Move, v[2], v[3]),
                                       mouseEvent(K::Release, v[2], v[3], kLeftButton)};
    }
    if (name == "wheel") {
        // The size test comes first because w[0] must exist before it is parsed. For {wheel -3 100
        // 50}, v becomes -3, 100, 50: the notches go last in the call below and the point is v[1],
        // v[2].
        if (w.size() != 3 || !parseSigned(w[0], kMaxNotches, &v[0]) || v[0] == 0 ||
            !coordinates(1, 2)) {
            *usage =
                "{wheel N X Y} needs notches from -100 to 100 (not 0) and two coordinates from "
                "0 to 32767";
            return std::nullopt;
        }
        return std::vector<MouseEvent>{mouseEvent(K::Wheel, v[1], v[2], 0, v[0])};
    }
    return std::nullopt;
}

// Reads the script once from left to right and yields its items in order. The first error stops
// it, and no partial list is returned.
class Parser {
public:
    Parser(std::string_view text, std::string* error) : text_(text), error_(error) {}

    std::optional<std::vector<ScriptItem>> run() {
        std::vector<ScriptItem> items;
        // {after N} makes no item of its own: its count waits here for the next key. Its position
        // is kept so that a misplaced {after} is reported where it stands, not at the token that
        // follows it.
        bool afterPending = false;
        std::size_t afterPos = 0;
        int64_t afterCount = 0;
        std::size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            if (isBlank(c)) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            ScriptItem item;
            // The doubled brace has to be tested before the token branch, which would otherwise
            // take the second '{' as the start of a token's name.
            if (c == '{' && i + 1 < text_.size() && text_[i + 1] == '{') {
                item.codes = {'{'};
                i += 2;
            } else if (c == '}') {
                if (i + 1 < text_.size() && text_[i + 1] == '}') {
                    item.codes = {'}'};
                    i += 2;
                } else {
                    return fail(start, "a lone '}' (write }} for a brace)");
                }
            } else if (c == '{') {
                // The first '}' ends the token, so an argument cannot contain one. In "{shot a}"
                // at offset 0, close is 7, body is the six characters "shot a", and i moves on to
                // 8.
                const std::size_t close = text_.find('}', i + 1);
                if (close == std::string_view::npos) return fail(start, "'{' is never closed");
                const std::string_view body = text_.substr(i + 1, close - i - 1);
                i = close + 1;
                std::string_view word = body;
                std::string_view arg;
                const std::size_t blank = body.find(' ');
                if (blank != std::string_view::npos) {
                    word = body.substr(0, blank);
                    arg = body.substr(blank + 1);
                    while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
                    while (!arg.empty() && arg.back() == ' ') arg.remove_suffix(1);
                }
                // Only the word is lowered. The argument keeps its case, so {SHOT Title} names the
                // shot "Title".
                const std::string name = lower(word);
                if (name == "after") {
                    if (afterPending) return fail(start, "two {after} in a row");
                    if (!parseNumber(arg, 1000000000, &afterCount))
                        return fail(start, "{after N} needs a count from 0 to 1000000000");
                    afterPending = true;
                    afterPos = start;
                    continue;
                }
                if (name == "shot") {
                    // A count would have no effect on a shot or on mouse events, since poll()
                    // types only keys, so the script is refused rather than the count silently
                    // dropped.
                    if (afterPending) return fail(afterPos, "{after N} must be followed by a key");
                    if (!validShotName(arg))
                        return fail(start,
                                    "{shot NAME} needs a name of letters, digits, '_', '-' and "
                                    "'.' (not first), at most 64 long");
                    item.kind = ScriptItem::Kind::Shot;
                    item.shotName = std::string(arg);
                    items.push_back(std::move(item));
                    continue;
                }
                std::string usage;
                if (auto events = mouseToken(name, arg, &usage)) {
                    if (afterPending) return fail(afterPos, "{after N} must be followed by a key");
                    item.kind = ScriptItem::Kind::Mouse;
                    item.mouse = std::move(*events);
                    items.push_back(std::move(item));
                    continue;
                }
                if (!usage.empty()) return fail(start, usage);
                if (name == "code") {
                    int64_t code = 0;
                    if (!parseNumber(arg, 255, &code))
                        return fail(start, "{code N} needs a code from 0 to 255");
                    // One byte and no more: {code 0} does not start an extended key by itself, as
                    // {up} does.
                    item.codes = {static_cast<uint8_t>(code)};
                } else {
                    // Shift and Ctrl held with a key: {Shift+Up}, {Ctrl+Left}.
                    std::string_view keyName = name;
                    // Loops until a pass strips nothing, so the prefixes may come in either order.
                    // For "ctrl+shift+up" the first pass removes "ctrl+", the second "shift+", and
                    // the third finds neither and leaves "up". A bare "shift+" is left whole and
                    // then fails as an unknown key.
                    for (bool more = true; more;) {
                        more = false;
                        for (const auto& [prefix, flag] :
                             {std::pair{std::string_view("shift+"), keys::kShiftHeld},
                              std::pair{std::string_view("ctrl+"), keys::kCtrlHeld}}) {
                            if (keyName.size() > prefix.size() && keyName.starts_with(prefix)) {
                                keyName.remove_prefix(prefix.size());
                                item.modifiers |= flag;
                                more = true;
                            }
                        }
                    }
                    const NamedKey* key = nullptr;
                    for (const NamedKey& k : kNamedKeys)
                        if (k.name == keyName) key = &k;
                    // A named key takes no argument, so {up 3} is an error instead of a single Up.
                    if (key == nullptr || !arg.empty())
                        return fail(start, "unknown key {" + std::string(body) + "}");
                    if (key->extended)
                        item.codes = {0, key->code};
                    else
                        item.codes = {key->code};
                }
            } else {
                const auto u = static_cast<unsigned char>(c);
                if (u >= 32 && u <= 126) {
                    item.codes = {u};
                    ++i;
                } else {
                    // A character beyond ASCII types its code-page-437 code.
                    const auto code = decodeCp437(&i);
                    if (!code)
                        return fail(start,
                                    "a character that cannot be typed as it stands; use {code N}");
                    item.codes = {*code};
                }
            }
            if (afterPending) {
                item.afterPolls = afterCount;
                afterPending = false;
            }
            items.push_back(std::move(item));
        }
        if (afterPending) return fail(afterPos, "{after N} must be followed by a key");
        return items;
    }

private:
    // The UTF-8 character at `*i` as a code of 128..255, advancing past it; nullopt for a
    // control character, malformed UTF-8, or a character code page 437 lacks.
    std::optional<uint8_t> decodeCp437(std::size_t* i) const {
        // Two- and three-byte sequences are enough, as code page 437 has no character above
        // U+FFFF. For é, bytes C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9, which is
        // code 130.
        const auto lead = static_cast<unsigned char>(text_[*i]);
        int more = 0;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            cp = lead & 0x0F;
        } else {
            return std::nullopt;
        }
        if (*i + more >= text_.size()) return std::nullopt;  // cut short
        for (int k = 1; k <= more; ++k) {
            const auto b = static_cast<unsigned char>(text_[*i + k]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The search starts at 128, so the symbols that code page 437 shows for its control codes
        // are not found and need {code N}.
        for (int code = 128; code < 256; ++code) {
            if (kCp437ToUnicode[code] == cp) {
                *i += more + 1;
                return static_cast<uint8_t>(code);
            }
        }
        return std::nullopt;
    }

    // Returns nullopt so that a caller can report and leave in one statement. Line and column
    // count from 1, the column in bytes.
    std::nullopt_t fail(std::size_t pos, const std::string& what) {
        int line = 1;
        int column = 1;
        for (std::size_t k = 0; k < pos && k < text_.size(); ++k) {
            if (text_[k] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        if (error_ != nullptr)
            *error_ = "key script, line " + std::to_string(line) + " column " +
                      std::to_string(column) + ": " + what;
        return std::nullopt;
    }

    std::string_view text_;
    std::string* error_;
};

}  // namespace

// The name becomes a file name under the shots folder. With no slash and no leading dot, it cannot
// lead to another folder.
bool validShotName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::vector<ScriptItem>> parseKeyScript(std::string_view text, std::string* error) {
    return Parser(text, error).run();
}

// Moves one item's input into the queue the reads take from. Each byte carries the item's
// modifiers, so both halves of an extended key report the same Shift and Ctrl. Callers pass keys
// and mouse items, never shots.
void ScriptPlayer::type(const ScriptItem& item) {
    if (item.kind == ScriptItem::Kind::Mouse) {
        for (const MouseEvent& e : item.mouse) waiting_.push_back({InputEvent{true, 0, e}, 0});
        return;
    }
    for (uint8_t code : item.codes)
        waiting_.push_back({InputEvent{false, code, {}}, item.modifiers});
}

bool ScriptPlayer::keyWaiting() const {
    for (const Typed& t : waiting_)
        if (!t.input.isMouse) return true;
    return false;
}

std::vector<std::string> ScriptPlayer::pendingShots() const {
    std::vector<std::string> names;
    // Items before next_ have been played, so the shots from there on are the ones not taken.
    for (std::size_t i = next_; i < items_.size(); ++i)
        if (items_[i].kind == ScriptItem::Kind::Shot) names.push_back(items_[i].shotName);
    return names;
}

bool ScriptPlayer::pollCanDeliver() const {
    if (keyWaiting()) return true;
    // Only the next item counts. A shot, a mouse item or a key without {after N} holds back
    // everything behind it until a blocking read gets past it.
    return next_ < items_.size() && items_[next_].kind == ScriptItem::Kind::Key &&
           items_[next_].afterPolls >= 0;
}

int64_t ScriptPlayer::quietPolls(int64_t cap) const {
    if (keyWaiting()) return 0;
    if (next_ < items_.size()) {
        const ScriptItem& item = items_[next_];
        // The number of polls sure to find nothing: with {after 100} and 30 empty polls so far,
        // 70. At 0 the caller has to ask poll(), which then types the key.
        if (item.kind == ScriptItem::Kind::Key && item.afterPolls >= 0)
            return std::clamp<int64_t>(item.afterPolls - emptyPolls_, 0, cap);
    }
    return cap;  // no key can arrive before the next read
}

// Mouse events are typed only at blocking reads, so a poll finds a key behind them just
// as it would find one with nothing waiting.
bool ScriptPlayer::poll() {
    if (keyWaiting()) return true;
    if (next_ < items_.size()) {
        const ScriptItem& item = items_[next_];
        // With {after 3} three polls answer false and the fourth types the key; with {after 0} the
        // first does. The key stays queued, so further polls answer true until a read takes it.
        if (item.kind == ScriptItem::Kind::Key && item.afterPolls >= 0 &&
            emptyPolls_ >= item.afterPolls) {
            type(item);
            ++next_;
            return true;
        }
    }
    ++emptyPolls_;
    return false;
}

bool ScriptPlayer::typeAtBlock(const std::function<void(const std::string&)>& onShot) {
    // Input still queued means the program has not yet used what was typed, so neither a shot nor
    // a new item is due. A shot therefore shows the screen after the program has taken all earlier
    // input.
    if (!waiting_.empty()) return true;
    while (next_ < items_.size() && items_[next_].kind == ScriptItem::Kind::Shot) {
        onShot(items_[next_].shotName);
        ++next_;
    }
    if (next_ >= items_.size()) return false;
    // Types one item, whatever its {after N} says: a program that blocks gets the key at once,
    // since it will make no more polls.
    type(items_[next_]);
    ++next_;
    return true;
}

ScriptPlayer::Typed ScriptPlayer::take() {
    // Needs a non-empty queue, and copies the entry because pop_front() destroys it. Zeroing the
    // count makes {after N} count from the last input taken, mouse events included.
    const Typed t = waiting_.front();
    waiting_.pop_front();
    emptyPolls_ = 0;
    return t;
}

std::optional<uint8_t> ScriptPlayer::read(const std::function<void(const std::string&)>& onShot) {
    // A program reading only keys never sees the mouse, so its events are dropped. For "{click 5
    // 5}a" the first pass queues press and release, the second drops both and queues 'a', and the
    // third leaves the loop.
    for (;;) {
        while (!waiting_.empty() && waiting_.front().input.isMouse) waiting_.pop_front();
        if (!waiting_.empty()) break;
        if (!typeAtBlock(onShot)) return std::nullopt;
    }
    const Typed t = take();
    modifiers_ = t.modifiers;
    return t.input.code;
}

std::optional<InputEvent> ScriptPlayer::readInput(
    const std::function<void(const std::string&)>& onShot) {
    if (!typeAtBlock(onShot)) return std::nullopt;
    const Typed t = take();
    // A mouse event leaves the modifiers of the last key read in place.
    if (!t.input.isMouse) modifiers_ = t.modifiers;
    return t.input;
}

}  // namespace vesper
