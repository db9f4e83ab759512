// The host that in-process tests run the program's code with. Keys go through the headless
// backend's script player, so "{after N}", extended keys and blocking reads reach the code
// exactly as in a headless run; around it sit what tests look at: counters, a clock moved
// by hand or by delays, and hooks at key reads and delays.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/headless/keyscript.h"
#include "platform/host.h"

namespace vesper::test {

// A key typed when the program next blocks for one, or (after >= 0) seen by the poll that
// follows `after` polls that found nothing since the last read.
inline ScriptItem key(uint8_t code, int64_t after = -1) {
    ScriptItem item;
    item.codes = {code};
    item.afterPolls = after;
    return item;
}
// A key without a character: 0, then the scan code, typed as one stroke.
inline ScriptItem extended(uint8_t scan, int64_t after = -1) {
    ScriptItem item = key(0, after);
    item.codes.push_back(scan);
    return item;
}

class TestHost : public Host {
public:
    // Keys from a key script ({Enter}, {Up}, {code N}, {after N} ...).
    explicit TestHost(std::string_view script = {}) : player_({}) { type(script); }

    // No keys at all: polls find nothing and every read answers Enter, for code that must
    // run to its end whatever it asks (fuzz targets, hostile files).
    static TestHost quiet() { return TestHost(uint8_t{13}); }

    // Adds a key script after what is already there. A malformed script is a fault of the
    // test itself: the test program stops with the parser's message.
    void type(std::string_view script) {
        std::string error;
        auto items = parseKeyScript(script, &error);
        if (!items) {
            std::fprintf(stderr, "test key script: %s\n", error.c_str());
            std::abort();
        }
        player_.append(std::move(*items));
    }
    void add(ScriptItem item) { player_.append({std::move(item)}); }
    void repeat(const ScriptItem& item, int times) {
        player_.append(std::vector<ScriptItem>(times, item));
    }
    // Every byte one key typed at a blocking read, whatever its value (raw fuzz input).
    void typeCodes(std::string_view codes) {
        std::vector<ScriptItem> items;
        for (char c : codes) items.push_back(key(static_cast<uint8_t>(c)));
        player_.append(std::move(items));
    }

    bool keyPressed() override {
        ++polls;
        return player_.poll();
    }
    // Offered only when offersQuietPolls is set, at most quietCap at a time (by default the
    // headless backend's bounded amounts; the render command offers far more).
    uint32_t quietPolls() override {
        return offersQuietPolls ? static_cast<uint32_t>(player_.quietPolls(quietCap)) : 0;
    }
    void skipPolls(uint32_t n) override {
        polls += n;
        player_.skipPolls(n);
    }
    // The hooks run before the key is taken, also when the script has run out; running out
    // ends the run as a headless one ends (unless the host is quiet).
    uint8_t readKey() override {
        if (!player_.keyWaiting() && onBlockingRead) onBlockingRead();
        if (onRead) onRead();
        ++reads;
        if (const auto code = player_.read([](const std::string&) {})) return *code;
        if (whenOut_) return *whenOut_;
        throw SessionEnd{4};
    }
    // Mouse tokens reach only the code that reads input this way.
    InputEvent readInput() override {
        if (!player_.inputWaiting() && onBlockingRead) onBlockingRead();
        if (onRead) onRead();
        ++reads;
        if (const auto input = player_.readInput([](const std::string&) {})) return *input;
        if (whenOut_) return InputEvent{false, *whenOut_, {}};
        throw SessionEnd{4};
    }
    uint8_t keyModifiers() override { return player_.modifiers(); }
    void setTitle(std::string_view text) override { title = std::string(text); }
    void delayMs(int ms) override {
        if (ms > 0) clockMs += static_cast<uint64_t>(ms);
        if (onDelay) onDelay();
    }
    // The hand-set ticks plus the delays' time at 18.2 ticks a second.
    uint32_t tickCount() override {
        const uint32_t t = ticks + static_cast<uint32_t>(clockMs * 91 / 5000);
        ticks += ticksPerRead;
        return t;
    }
    int mouseReset() override { return 0; }
    uint64_t clockSeed() override { return seed + clockMs; }

    // Nothing typed is left unread and nothing is left to type.
    bool exhausted() const { return player_.exhausted(); }
    // Strokes not typed yet.
    std::size_t itemsLeft() const { return player_.itemsLeft(); }

    bool offersQuietPolls = false;
    uint32_t quietCap = 4096;
    long polls = 0;                        // "key pressed" calls, and those taken in one go
    long reads = 0;                        // "read key" calls (during a hook: the ones before it)
    uint32_t ticks = 0;                    // hand-set part of what the next tickCount answers
    uint32_t ticksPerRead = 0;             // added to ticks after every tickCount
    uint64_t clockMs = 0;                  // time spent in delays
    uint64_t seed = 0;                     // clockSeed answers this plus clockMs
    std::string title;                     // what the program last put in the title bar
    std::function<void()> onRead;          // when the program reads a key
    std::function<void()> onBlockingRead;  // when it reads one that has not been typed yet
    std::function<void()> onDelay;         // after each delay

private:
    explicit TestHost(uint8_t whenOut) : player_({}), whenOut_(whenOut) {}

    ScriptPlayer player_;
    std::optional<uint8_t> whenOut_;  // what reads answer once the script is out
};

}  // namespace vesper::test
