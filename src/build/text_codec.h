// Text as the JSON view writes it, back to the bytes of its charset, and bytes to that text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packet/charset.h"

namespace vornex {

class TextCodec {
 public:
  explicit TextCodec(const CharsetTables& tables) : tables_(tables) {}

  // The bytes `utf8` stands for in `charset`, appended to `out`; false when a character has no
  // byte there (then `bad` is its place in the text, counted in characters from 0), and when
  // the text is not well-formed UTF-8 (which the JSON parser lets through none of).
  bool encode(std::string_view utf8, Charset charset, std::string& out, size_t& bad);
  // The same into `to`, which has room for utf8.size() + ENCODE_ROOM bytes, moved past them.
  bool encode(std::string_view utf8, Charset charset, char*& to, size_t& bad);
  static constexpr size_t ENCODE_ROOM = 8;
  // The text the JSON view shows for `bytes`: each byte that is no character as U+FFFD.
  std::string decode(std::string_view bytes, Charset charset) const;

 private:
  // An 8-bit charset's byte for each character: looked up directly below U+0800, where the
  // letters of every charset vornex reads lie, and in a sorted list above (box drawing, signs).
  struct Inverse {
    std::array<int16_t, 0x800> low;  // the byte, or -1 for none
    // The same for the characters of two UTF-8 bytes, by those two bytes read as a little-endian
    // word: the byte; NO_BYTE for a character the charset lacks; NOT_TWO_BYTES for any word that
    // is no such character.
    std::vector<int16_t> two_byte;
    std::vector<std::pair<char32_t, char>> high;
    int byte(char32_t code_point) const;
  };
  // Made on first use, and found inline after: it is looked up for each line.
  const Inverse& inverse(Charset charset) {
    const std::unique_ptr<Inverse>& slot = inverse_[static_cast<size_t>(charset)];
    return slot ? *slot : make_inverse(charset);
  }
  const Inverse& make_inverse(Charset charset);

  const CharsetTables& tables_;
  std::array<std::unique_ptr<Inverse>, CHARSET_COUNT> inverse_;
};

// UTF-8 as the JSON parser takes it: no overlong form, no surrogate, nothing past U+10FFFF.
bool well_formed_utf8(std::string_view text);

// Base64 (RFC 4648, with padding) to bytes; nothing when it is not well formed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vornex
