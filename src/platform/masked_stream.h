// Text kept from acting on a terminal: control bytes shown as '?', in a string or a write stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// What counts as a control: C0 and DEL always; C1 as the terminal reads it, the bytes
// 0x80-0x9F where the locale is not UTF-8 and their UTF-8 forms (C2 80 to C2 9F) where it is.
struct ControlMask {
  bool utf8;
  bool keep_line_ends;  // CR, LF and tab go through as they are
};

// `text` with every control shown as one '?'.
std::string masked(std::string_view text, ControlMask mask);

// Writes to `fd` with every control but CR, LF and tab shown as '?', so that no packet can
// send an escape sequence to the terminal. Null if the stream cannot be made.
FILE* open_masked_stream(int fd, bool utf8);

// Resets the colours of the terminal on `fd`: the end of a masked report, as the console's.
void send_colour_reset(int fd);

}  // namespace platform
