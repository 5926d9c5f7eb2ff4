// Key readers, the prompt click and the help overlay.
#pragma once

#include <cstdint>

#include "packet/ascii.h"

// Extended keys as their PC scan code; the key that opens help shares its code with ';'.
inline constexpr int KEY_F1 = 0x3B;
inline constexpr int KEY_HELP = '?';

// Command keys compare in upper case; only a to z change.
inline int key_upper(int k) { return vornex::ascii_upper(k); }

// One key, extended keys folded to their scan code; 0 at once when redirected.
int16_t get_key();
// A non-zero key; help keys show the legend on the way.
int16_t prompt_key();
// Shows the start-up legend until a key is pressed; returns that key, or 0 if nothing was shown.
int16_t show_help();
// The short tone that announces every prompt.
void prompt_click();
// A prompt: the click, then a key (help keys show the legend on the way); the key is not used.
void pause_for_key();
