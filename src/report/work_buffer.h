// The one buffer shared in turn by the driver (a packet's path) and the walker (strings, text).
#pragma once

#include <cstddef>

inline constexpr size_t TEXT_CHUNK = 8192;

extern char work_buffer[TEXT_CHUNK + 1];
