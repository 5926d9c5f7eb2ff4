// Text kept from acting on a terminal: control bytes shown as '?', in a string or a write stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/terminal_environment.h"

namespace vornex::platform {

// What counts as a control: C0 and DEL always; C1 as the terminal reads the text in the
// locale's charset: in UTF-8 the C1 characters (C2 80 to C2 9F) and every byte 0x80-0x9F that
// is no part of a character, which an 8-bit terminal would take as C1; in a single-byte
// charset the bytes 0x80-0x9F that are C1 or no character there (in KOI8-R or CP866 they are
// letters and pass).
struct ControlMask {
  LocaleCharset charset;
  bool keep_line_ends;  // CR, LF and tab go through as they are
};

// `text` with every control shown as one '?'.
std::string masked(std::string_view text, ControlMask mask);

// Writes to `fd` with every control but CR, LF and tab shown as '?', so that no packet can
// send an escape sequence to the terminal. Null if the stream cannot be made.
FILE* open_masked_stream(int fd, const LocaleCharset& charset);

// Resets the colours of the terminal on `fd`: the end of a masked report, as the console's.
void send_colour_reset(int fd);

}  // namespace vornex::platform
