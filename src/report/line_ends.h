// The redirected report's form of a text: every CR made CR LF, every LF dropped.
#pragma once

#include <cstddef>

namespace vornex {

// Slack the vector path may store past the bytes it produces.
inline constexpr size_t LINE_ENDS_SLACK = 64;

// Writes the converted `text` to `out`, which holds 2 * size + LINE_ENDS_SLACK bytes, and
// returns the count written. Scans 64 bytes at a time with SSE2 where the processor has it.
size_t convert_line_ends(const char* text, size_t size, char* out);
// The same, by memchr for each line: the path for other processors, kept as the tests' reference.
size_t convert_line_ends_by_line(const char* text, size_t size, char* out);

}  // namespace vornex
