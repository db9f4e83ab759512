// Key scripts: the text that drives a headless run, and the player that hands its keys to
// the program the way a person at the keyboard would.
//
// A script is a list of items. A key item carries one code, or 0 and a scan code for a
// key without a character; it is either typed when the program next blocks reading a key,
// or ({after N}) typed while the program works, after N fruitless polls. A shot item asks
// for the screen to be written when the program next blocks. A mouse item carries what a
// mouse action does (a click is a press and a release); like a plain key it is delivered
// when the program next blocks, and code that reads keys only passes over it.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace vesper {

struct ScriptItem {
    enum class Kind { Key, Shot, Mouse };
    Kind kind = Kind::Key;
    std::vector<uint8_t> codes;     // Key: one code, or 0 and the scan code
    uint8_t modifiers = 0;          // Key: shift states held with it (keys::kShiftHeld ...)
    std::vector<MouseEvent> mouse;  // Mouse: the events, in order
    int64_t afterPolls = -1;  // Key: -1 typed at the next read; else polls that find nothing first
    std::string shotName;     // Shot: file name without extension
};

// Parses a script. nullopt and a message naming the line and column of the fault when the
// text is malformed.
std::optional<std::vector<ScriptItem>> parseKeyScript(std::string_view text, std::string* error);

// True for a name {shot NAME} accepts: letters, digits, '_', '-', '.', not starting with
// '.', at most 64 characters, so a shot can never land outside its folder.
bool validShotName(std::string_view name);

// Plays a parsed script to the program's "key pressed" and "read key" calls.
class ScriptPlayer {
public:
    explicit ScriptPlayer(std::vector<ScriptItem> items) : items_(std::move(items)) {}

    // "key pressed": true when a code is waiting. A pending {after N} key becomes waiting
    // at the first poll after N polls have found nothing since the last key was read.
    // Polls never look past a shot that has not been taken: it belongs to the next block.
    bool poll();
    // How many of the next polls certainly find nothing (at most `cap`), and taking `n`
    // of them at once, as n polls that found nothing would be taken.
    int64_t quietPolls(int64_t cap) const;
    void skipPolls(int64_t n) { emptyPolls_ += n; }

    // "read key" when the program blocks: the next waiting code, otherwise the shots at
    // the front of the script are taken (onShot is called with each name) and the next
    // key, whether or not it was marked {after N}, is typed. Mouse events on the way are
    // passed over. nullopt when the script has run out.
    std::optional<uint8_t> read(const std::function<void(const std::string&)>& onShot);
    // The same for code that answers the mouse too: the next key code or mouse event.
    std::optional<InputEvent> readInput(const std::function<void(const std::string&)>& onShot);
    // Shift states held with the code that read last returned.
    uint8_t modifiers() const { return modifiers_; }

    // Adds items after the last one, for a driver that types as the run goes on.
    void append(std::vector<ScriptItem> items) {
        items_.insert(items_.end(), std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.end()));
    }

    bool exhausted() const { return next_ >= items_.size() && waiting_.empty(); }
    // True when a typed code has not been read yet, so a read would not block.
    bool keyWaiting() const;
    // True when a key or mouse event has been typed and not read yet.
    bool inputWaiting() const { return !waiting_.empty(); }
    // Items not typed or taken yet.
    std::size_t itemsLeft() const { return items_.size() - next_; }
    // True when some later poll can find a key: one is waiting or the next is {after N}.
    bool pollCanDeliver() const;
    // Names of the shots not taken yet.
    std::vector<std::string> pendingShots() const;

private:
    struct Typed {
        InputEvent input;
        uint8_t modifiers = 0;
    };
    void type(const ScriptItem& item);
    // Types the next item when nothing is waiting, taking the shots before it; false when
    // the script has run out.
    bool typeAtBlock(const std::function<void(const std::string&)>& onShot);
    Typed take();

    std::vector<ScriptItem> items_;
    std::size_t next_ = 0;       // first item not yet typed or taken
    std::deque<Typed> waiting_;  // keys and mouse events typed and not read yet
    int64_t emptyPolls_ = 0;     // polls that found nothing since the last read
    uint8_t modifiers_ = 0;      // with the code read last
};

}  // namespace vesper
