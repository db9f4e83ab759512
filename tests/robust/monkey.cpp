#include "monkey.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

namespace robust {

namespace {

enum class Where { Menus, PostRender };

class Generator {
public:
    Generator(uint64_t seed, const std::string& adapter) : random_(seed) {
        // The menu entries each adapter can show, and the one it starts with.
        if (adapter == "ega")
            shown_ = {1, 2, 3, 4}, mode_ = 3;
        else if (adapter == "cga")
            shown_ = {4}, mode_ = 4;
        else if (adapter == "hercules")
            shown_ = {6}, mode_ = 6;
        else
            shown_ = {1, 2, 3, 4, 5, 7}, mode_ = 5;
    }

    std::string run(int keys) {
        while (count_ < keys) step();
        // Leave the way a user would: back to the menus, then Escape ends the program.
        if (where_ == Where::PostRender) key("7");
        where_ = Where::Menus;
        key("{Esc}");
        return out_;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    template <typename T>
    const T& oneOf(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))];
    }

    // One key. After a "4" the keys carry a small {after N} until one ends the palette
    // cycle (anything but Space or Enter), since the cycle only polls.
    void key(const std::string& token) {
        if (cycling_)
            out_ += "{after " + std::to_string(pick(0, 60)) + "}";
        else if (interruptNext_)
            out_ += "{after " + std::to_string(pick(0, 40000)) + "}";
        interruptNext_ = false;
        out_ += token;
        ++count_;
        if (cycling_ && token != "{Space}" && token != "{Enter}") cycling_ = false;
        if (token == "4") cycling_ = true;
        // A shot waits for a blocking read, and polls never type a key past it, so none
        // goes where the palette may be cycling.
        if (!cycling_ && chance(0.03)) out_ += "{shot s" + std::to_string(shots_++) + "}";
        out_ += count_ % 16 == 0 ? "\n" : " ";
    }
    void text(const std::string& s) {
        for (char c : s) key(std::string(1, c));
    }

    // A render starts with the next key: half the time it is interrupted part way.
    void startsRender() { interruptNext_ = chance(0.5); }

    // --- menus --------------------------------------------------------------------------
    void goToBar(int item) {
        while (bar_ != item) {
            const int right = (item - bar_ + 8) % 8;
            if (bar_ == 0) {
                key(item <= 4 ? "{Right}" : "{Left}");
                bar_ = item <= 4 ? 1 : 8;
            } else if (right <= 4) {
                key("{Right}");
                bar_ = bar_ % 8 + 1;
            } else {
                key("{Left}");
                bar_ = bar_ == 1 ? 8 : bar_ - 1;
            }
            row_ = 1;
        }
    }
    void goToRow(int row) {
        while (row_ < row) key("{Down}"), ++row_;
        while (row_ > row) key("{Up}"), --row_;
    }

    std::string number(bool integer) {
        const std::vector<std::string> reals = {
            "-2",  "2",     "-1.5",  "1.2", "0",
            ".5",  "-0.75", "1.",    "-",   "1.2.3",
            "3-1", "0.001", "-1.25", "0.3", "12345678901234567890"};
        const std::vector<std::string> integers = {"0",  "1",   "7",   "15",   "40",  "80", "150",
                                                   "-3", "255", "256", "1000", "2.5", "",   "-"};
        return integer ? oneOf(integers) : oneOf(reals);
    }
    // An entry box: typed text, perhaps a Backspace, then Enter or (rarely) Escape.
    void entry(bool integer, bool iterations) {
        std::string value = number(integer);
        if (iterations) value = std::to_string(pick(-5, 300));
        text(value);
        if (chance(0.15)) key("{Bksp}");
        key(chance(0.1) ? "{Esc}" : "{Enter}");
    }

    void menuAction() {
        switch (pick(0, 9)) {
            case 0:
            case 1: {  // Numbers
                goToBar(1);
                const int r = pick(1, 7);
                goToRow(r);
                key("{Enter}");
                entry(r == 7, r == 7);
                break;
            }
            case 2: {  // Fractal type
                goToBar(2);
                goToRow(pick(1, 9));
                key("{Enter}");
                decomposition_ = false;
                break;
            }
            case 3: {  // Mode: mostly the small ones, now and then one the VGA cannot show
                goToBar(3);
                mode_ = oneOf(std::vector<int>{3, 3, 4, 5, 5, 1, 2, 7, 6});
                goToRow(mode_);
                key("{Enter}");
                break;
            }
            case 4: {  // Outside
                goToBar(4);
                const int r = pick(1, 8);
                goToRow(r);
                key("{Enter}");
                if (r == 6) entry(true, false);
                if (r == 7) {
                    decomposition_ = !decomposition_;
                    if (decomposition_) entry(true, false);
                }
                break;
            }
            case 5: {  // Inside
                goToBar(5);
                const int r = pick(1, 7);
                goToRow(r);
                key("{Enter}");
                if (r == 1 || r == 5) entry(true, false);
                break;
            }
            case 6:
            case 7:
            case 8:
                render();
                break;
            default:
                if (chance(0.5))
                    textRender();
                else
                    load();
                break;
        }
    }

    void render() {
        goToBar(6);
        key("{Enter}");
        if (chance(0.1)) key("x");  // not an answer: ignored
        const std::string method =
            oneOf(std::vector<std::string>{"1", "t", "g", "b", "T", "G", "B"});
        if (std::find(shown_.begin(), shown_.end(), mode_) == shown_.end()) {
            key(method);
            key("{Enter}");  // "Press any key" after the mode was refused
            bar_ = 5;
            row_ = 1;
            return;
        }
        startsRender();
        key(method);
        if (!interruptNext_ && chance(0.8)) key("{Enter}");  // the elapsed-time box
        where_ = Where::PostRender;
        bar_ = 5;
        row_ = 1;
    }

    void textRender() {
        goToBar(7);
        startsRender();
        key("{Enter}");
        bar_ = 6;
    }

    void load() {
        goToBar(8);
        key("{Enter}");
        bar_ = 7;
        row_ = 1;
        const int choice = pick(0, kSeedFiles + 1);
        if (choice == 0) {
            key("{Esc}");
            return;
        }
        if (choice > kSeedFiles) {
            const int down = pick(0, kSeedFiles - 1);
            for (int i = 0; i < down; ++i) key("{Down}");
            key("{Enter}");
        } else {
            key(std::to_string(choice));
        }
        // A seed file without a picture renders, and waits at its elapsed-time box.
        if (chance(0.5)) key("{Enter}");
        where_ = Where::PostRender;
    }

    // --- post-render menu --------------------------------------------------------------
    void postRenderAction() {
        switch (pick(0, 9)) {
            case 0: {  // zoom: move and size the box, then render the rectangle
                key("1");
                const int moves = pick(0, 8);
                for (int i = 0; i < moves; ++i)
                    key(oneOf(std::vector<std::string>{"{Up}", "{Down}", "{Left}", "{Right}",
                                                       "{PgUp}", "{PgDn}"}));
                startsRender();
                key("{Enter}");
                if (!interruptNext_ && chance(0.7)) key("{Enter}");
                break;
            }
            case 1: {  // save under one of a few names
                key("2");
                text(oneOf(std::vector<std::string>{"MONKEY", "PIC", "A", "b2", "Z"}));
                if (chance(0.1)) key("{Bksp}");
                key(chance(0.1) ? "{Esc}" : "{Enter}");
                break;
            }
            case 2:
                key("3");
                key("{Space}");
                break;
            case 3: {  // cycle: reverse, random palettes, then stop
                key("4");
                const int turns = pick(0, 3);
                for (int i = 0; i < turns; ++i) key(chance(0.5) ? "{Space}" : "{Enter}");
                key("q");
                break;
            }
            case 4:
            case 5:
                startsRender();
                key("5");
                if (!interruptNext_ && chance(0.7)) key("{Enter}");
                break;
            case 6:
                startsRender();
                key("6");
                if (!interruptNext_ && chance(0.7)) key("{Enter}");
                break;
            case 7:
                key(oneOf(std::vector<std::string>{"8", "x", "{F1}", "{Up}"}));  // not menu keys
                break;
            default:
                key("7");
                where_ = Where::Menus;
                break;
        }
    }

    void step() {
        if (where_ == Where::Menus)
            menuAction();
        else
            postRenderAction();
    }

    std::mt19937_64 random_;
    std::string out_;
    int count_ = 0;
    int shots_ = 0;
    Where where_ = Where::Menus;
    int bar_ = 0;             // the bar's current item, 0 before the first move
    int row_ = 1;             // highlight of the open box
    int mode_ = 5;            // the mode chosen in the menus
    std::vector<int> shown_;  // the menu's modes this adapter can show
    bool decomposition_ = false;
    bool cycling_ = false;
    bool interruptNext_ = false;
};

}  // namespace

std::string monkeyAdapter(uint64_t seed) {
    switch (seed % 8) {
        case 0:
            return "ega";
        case 1:
            return "cga";
        case 2:
            return "hercules";
        default:
            return "vga";
    }
}

std::string monkeyScript(uint64_t seed, int keys) {
    return Generator(seed, monkeyAdapter(seed)).run(keys);
}

std::string memoryScript(int cycles, int padding) {
    // From the start: mode 320x200x16 (Mode box, row 3), then rounds from the bar's
    // Render item. A round: render one pass, save as MEM, back to the menus, load MEM
    // (listed after the seed files), resume it, zoom into it, toggle map and set, leave.
    std::string s = "{Right}{Right}{Right}{Down}{Down}{Enter}{Right}{Right}{Right}";
    const std::string load = std::to_string(kSeedFiles + 1);
    std::string round;
    {
        round += "{Enter}1{Enter}";                       // Render, one pass, elapsed-time box
        round += "2MEM{Enter}";                           // save
        round += "7{Right}{Right}{Right}{Enter}" + load;  // menus (on Inside), Load file, MEM
        round += "5{Enter}";  // resume: the picture is complete, so nothing to do
        round += "1{PgUp}{Left}{Enter}{Enter}";  // zoom
        round += "6{Enter}";                     // map/set toggle
        round += "7{Left}\n";                    // menus (on Txtrender), back to Render
    }
    for (int i = 0; i < cycles; ++i) s += round;
    s += "{Esc}";
    for (int i = 0; i < padding; ++i) s += round;
    return s;
}

void seedFolder(const std::string& folder) {
    // Names that sort first: "0" comes before every letter.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"0A.FRC",
         "1\r\n60\r\nT\r\n0\r\n0\r\n-2\r\n1.2\r\n-1.2\r\n1."
         "2\r\n5\r\n1\r\n1\r\n3\r\nNO\r\nNO\r\nYES\r\n"},
        {"0B.FRC",
         "2\r\n70\r\nG\r\n0\r\n-0.75\r\n0.11\r\n-2\r\n2\r\n"
         "-2\r\n2\r\n2\r\n1\r\n2\r\n3\r\nYES\r\n0\r\nYES\r\nNO\r\n"},
        {"0C.FRC",
         "7\r\n40\r\nB\r\n5\r\n7\r\n0\r\n0\r\n-3.5\r\n2\r\n-2.5\r\n2.5\r\n7\r\n1\r\n9\r\n"
         "-4\r\nNO\r\nNO\r\nNO\r\n"},
        {"0D.FRC",
         "99\r\n-7\r\nx\r\n1e308\r\nnan\r\n0\r\n0\r\n0\r\n0\r\n0\r\n99\r\n"
         "-99\r\nYES\r\n70000\r\nYES\r\n"},
    };
    static_assert(kSeedFiles == 4);
    for (const auto& [name, content] : files) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << content;
    }
    // Two damaged pictures beside them: a palette cut short, and a 4-colour picture of
    // pseudo-random runs, some past the screen.
    {
        std::ofstream out(folder + "/0B.XPT", std::ios::binary);
        out << "XP30" << '\x0d' << std::string(20, '\x15');
    }
    std::ofstream out(folder + "/0C.XPT", std::ios::binary);
    out << "XP30" << '\x04' << std::string(12, '\x2a');
    uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        out << static_cast<char>((x >> 16) & 0xFF)
            << static_cast<char>((x >> 8) % 7 == 0 ? 255 : (x >> 24) & 0xFF);
    }
}

}  // namespace robust
