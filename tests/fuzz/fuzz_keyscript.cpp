// Key-script parser and player. Any text either parses or is refused with a message
// that names a line and column inside the text. A parsed script is well formed (one
// code, or 0 and a scan code; shot names that stay inside their folder), writing it
// back in canonical form parses to the same items, and the player hands out exactly the
// script's codes and shots in script order however the program mixes polls and reads,
// passing over the mouse's events.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/headless/keyscript.h"
#include "platform/keys.h"

using namespace vesper;

namespace {

std::string at(const MouseEvent& e) { return std::to_string(e.x) + " " + std::to_string(e.y); }

// The token a mouse item was written as, from its events.
std::string mouseToken(const std::vector<MouseEvent>& m) {
    using K = MouseEvent::Kind;
    if (m.size() == 1 && m[0].kind == K::Move) return "{move " + at(m[0]) + "}";
    if (m.size() == 1 && m[0].kind == K::Wheel)
        return "{wheel " + std::to_string(m[0].notches) + " " + at(m[0]) + "}";
    if (m.size() == 2 && m[0].kind == K::Press && m[1].kind == K::Release &&
        m[0].button == m[1].button && at(m[0]) == at(m[1]))
        return std::string(m[0].button == kLeftButton ? "{click " : "{rclick ") + at(m[0]) + "}";
    FUZZ_CHECK(m.size() == 3 && m[0].kind == K::Press && m[0].button == kLeftButton &&
                   m[1].kind == K::Move && m[2].kind == K::Release && m[2].button == kLeftButton &&
                   at(m[1]) == at(m[2]),
               "mouse item of %zu events is no token", m.size());
    return "{drag " + at(m[0]) + " " + at(m[1]) + "}";
}

// Canonical text of one item: {code N} for every code, so no named key is needed; a key
// with Shift or Ctrl held, and a mouse item, by name.
std::string canonical(const std::vector<ScriptItem>& items) {
    std::string out;
    for (const ScriptItem& item : items) {
        if (item.kind == ScriptItem::Kind::Shot) {
            out += "{shot " + item.shotName + "}";
            continue;
        }
        if (item.kind == ScriptItem::Kind::Mouse) {
            out += mouseToken(item.mouse);
            continue;
        }
        if (item.afterPolls >= 0) out += "{after " + std::to_string(item.afterPolls) + "}";
        std::string held;
        if (item.modifiers & keys::kShiftHeld) held += "Shift+";
        if (item.modifiers & keys::kCtrlHeld) held += "Ctrl+";
        if (!held.empty() && item.codes.size() == 1) {
            static constexpr struct {
                uint8_t code;
                const char* name;
            } kPlain[] = {{13, "Enter"}, {27, "Esc"}, {8, "Bksp"}, {9, "Tab"}, {32, "Space"}};
            const char* name = nullptr;
            for (const auto& k : kPlain)
                if (k.code == item.codes[0]) name = k.name;
            FUZZ_CHECK(name != nullptr, "code %d held with Shift or Ctrl", item.codes[0]);
            out += "{" + held + name + "} ";
            continue;
        }
        if (item.codes.size() == 2) {
            // An extended key has no {code} form of its own: name it by its scan code.
            static constexpr struct {
                uint8_t scan;
                const char* name;
            } kNames[] = {{72, "Up"},   {80, "Down"}, {75, "Left"}, {77, "Right"}, {73, "PgUp"},
                          {81, "PgDn"}, {71, "Home"}, {79, "End"},  {82, "Ins"},   {83, "Del"},
                          {59, "F1"},   {60, "F2"},   {61, "F3"},   {62, "F4"},    {63, "F5"},
                          {64, "F6"},   {65, "F7"},   {66, "F8"},   {67, "F9"},    {68, "F10"}};
            const char* name = nullptr;
            for (const auto& k : kNames)
                if (k.scan == item.codes[1]) name = k.name;
            FUZZ_CHECK(name != nullptr, "extended key with scan code %d", item.codes[1]);
            out += "{" + held + name + "}";
        } else {
            out += "{code " + std::to_string(item.codes[0]) + "}";
        }
        out += ' ';
    }
    return out;
}

bool sameEvents(const std::vector<MouseEvent>& a, const std::vector<MouseEvent>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].button != b[i].button || a[i].x != b[i].x ||
            a[i].y != b[i].y || a[i].notches != b[i].notches)
            return false;
    return true;
}

bool sameItems(const std::vector<ScriptItem>& a, const std::vector<ScriptItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].codes != b[i].codes ||
            a[i].afterPolls != b[i].afterPolls || a[i].shotName != b[i].shotName ||
            a[i].modifiers != b[i].modifiers || !sameEvents(a[i].mouse, b[i].mouse))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto items = parseKeyScript(text, &error);
    if (!items) {
        int line = 0, column = 0;
        FUZZ_CHECK(
            std::sscanf(error.c_str(), "key script, line %d column %d:", &line, &column) == 2,
            "message '%s'", error.c_str());
        int lines = 1;
        for (char c : text) lines += c == '\n';
        FUZZ_CHECK(line >= 1 && line <= lines && column >= 1 &&
                       static_cast<std::size_t>(column) <= size + 1,
                   "message '%s' for %d lines", error.c_str(), lines);
        return 0;
    }

    std::vector<int> expected;  // codes, and -1 - i for the shot of item i
    for (std::size_t i = 0; i < items->size(); ++i) {
        const ScriptItem& item = (*items)[i];
        if (item.kind == ScriptItem::Kind::Shot) {
            FUZZ_CHECK(validShotName(item.shotName) && item.codes.empty(), "shot '%s'",
                       item.shotName.c_str());
            expected.push_back(-1 - static_cast<int>(i));
            continue;
        }
        if (item.kind == ScriptItem::Kind::Mouse) {  // typed at a read, passed over by it
            FUZZ_CHECK(item.codes.empty() && !item.mouse.empty() && item.afterPolls == -1,
                       "mouse item %zu", i);
            continue;
        }
        FUZZ_CHECK(item.codes.size() == 1 || (item.codes.size() == 2 && item.codes[0] == 0),
                   "item %zu has %zu codes", i, item.codes.size());
        FUZZ_CHECK(item.afterPolls >= -1 && item.afterPolls <= 1000000000, "after %lld",
                   static_cast<long long>(item.afterPolls));
        for (uint8_t c : item.codes) expected.push_back(c);
    }

    const std::string again = canonical(*items);
    const auto reparsed = parseKeyScript(again, &error);
    FUZZ_CHECK(reparsed && sameItems(*items, *reparsed),
               "canonical form '%s' reads differently (%s)", again.c_str(), error.c_str());

    // Play: the program polls a few times (a pattern taken from the input) between reads.
    ScriptPlayer player(*items);
    std::vector<int> got;
    std::size_t shotIndex = 0;
    std::vector<std::size_t> shotItems;
    for (std::size_t i = 0; i < items->size(); ++i)
        if ((*items)[i].kind == ScriptItem::Kind::Shot) shotItems.push_back(i);
    const std::size_t limit = expected.size() + 2;
    for (std::size_t step = 0; step < limit; ++step) {
        const int polls = size > 0 ? data[step % size] % 4 : 0;
        for (int p = 0; p < polls; ++p) player.poll();
        const auto code = player.read([&](const std::string& name) {
            FUZZ_CHECK(
                shotIndex < shotItems.size() && (*items)[shotItems[shotIndex]].shotName == name,
                "shot '%s' out of order", name.c_str());
            got.push_back(-1 - static_cast<int>(shotItems[shotIndex]));
            ++shotIndex;
        });
        if (!code) break;
        got.push_back(*code);
    }
    FUZZ_CHECK(got == expected, "played %zu events, script has %zu", got.size(), expected.size());
    FUZZ_CHECK(player.exhausted(), "the script did not run out");
    return 0;
}
