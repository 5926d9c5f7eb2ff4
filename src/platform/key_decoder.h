// Terminal key sequences to PC key codes: a pure decoder over the bytes read so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vornex::platform {

struct DecodedKey {
  enum class Kind {
    need_more,  // the bytes so far may begin a longer sequence
    key,        // `code` (and `scan` when it is not -1) is a key
    dropped,    // `consumed` bytes were an unknown sequence
  };
  Kind kind = Kind::need_more;
  size_t consumed = 0;
  int code = 0;   // the character code, or 0 / 0xE0 for a key without one
  int scan = -1;  // the PC scan code following 0 / 0xE0
};

// Decodes the first key in `bytes`. `idle` says no more bytes came within the escape wait,
// so a lone ESC is the Escape key and a cut-off sequence is dropped.
DecodedKey decode_key(std::span<const uint8_t> bytes, bool idle);

}  // namespace vornex::platform
