// The keyboard monkey: random but plausible sessions at the keyboard, from a seed.
//
// The generator keeps a rough model of where the program is (menu bar and box, entry
// box, render prompt, post-render menu, browser) so that its keys mostly mean something:
// it edits numbers, picks types, modes and colourings, renders with every pass method,
// interrupts renders with {after N}, zooms, toggles, views, resumes, cycles the palette,
// saves and loads in its scratch folder. The model may drift; every key is still legal.
// Only palette cycling waits on polls alone, so the keys that may reach it carry
// {after N} and are always seen.
#pragma once
#include <cstdint>
#include <string>

namespace robust {

// The display adapter a seed's session runs on: mostly a VGA, now and then the others.
std::string monkeyAdapter(uint64_t seed);

// A script of roughly `keys` keys for `seed`; the same seed gives the same script.
std::string monkeyScript(uint64_t seed, int keys);

// A long session of `cycles` rounds: render, save, load the saved picture, resume,
// zoom and toggle, as the memory check runs it. The program ends after them; `padding`
// more rounds follow unread, so that sessions of different lengths can be given scripts
// of one size and their memory compared without the script's own.
std::string memoryScript(int cycles, int padding = 0);

// Parameter files the monkey's folder starts with; the browser lists them first
// (their names sort before anything the monkey saves), so a choice of 1 to
// kSeedFiles always loads one of them.
inline constexpr int kSeedFiles = 4;
void seedFolder(const std::string& folder);

}  // namespace robust
