// What the environment says about the terminal: the locale's character set, TERM, NO_COLOR.
#pragma once

namespace platform {

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) encodes text in UTF-8; the program's
// own locale is left as it was.
bool locale_is_utf8();
// TERM=dumb: a terminal that takes no control sequences at all.
bool terminal_is_dumb();
// NO_COLOR set and not empty (no-color.org).
bool colour_unwanted();

}  // namespace platform
