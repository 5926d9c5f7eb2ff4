// Key readers, the prompt click and the help overlay.
#pragma once

#include <cstdint>

#include "packet/ascii.h"

namespace vornex {

// A key without a character (a function key, the cursor block, Alt with a key) is one key:
// its PC scan code above every character code, so that Delete is never S nor Shift+F5 X.
inline constexpr int KEY_EXTENDED = 0x100;
inline constexpr int KEY_F1 = KEY_EXTENDED | 0x3B;
inline constexpr int KEY_HELP = '?';
// The character that shares F1's scan code opens help too, as it always has.
inline constexpr int KEY_HELP_TOO = ';';

// Command keys compare in upper case; only a to z change.
inline int key_upper(int k) { return vornex::ascii_upper(k); }

// One key, an extended one as KEY_EXTENDED | its scan code; 0 at once when redirected.
int16_t get_key();
// A non-zero key; help keys show the legend on the way.
int16_t prompt_key();
// Shows the start-up legend until a key is pressed; returns that key, or 0 if nothing was shown.
int16_t show_help();
// The short tone that announces every prompt.
void prompt_click();
// A prompt: the click, then a key (help keys show the legend on the way); the key is not used.
void pause_for_key();

}  // namespace vornex
