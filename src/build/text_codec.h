// Text as the JSON view writes it, back to the bytes of its charset, and bytes to that text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "packet/charset.h"

namespace vornex {

class TextCodec {
 public:
  explicit TextCodec(const CharsetTables& tables) : tables_(tables) {}

  // The bytes `utf8` stands for in `charset`, appended to `out`; false when a character has no
  // byte there (then `bad` is its place in the text, counted in characters from 0).
  bool encode(std::string_view utf8, Charset charset, std::string& out, size_t& bad);
  // The text the JSON view shows for `bytes`: each byte that is no character as U+FFFD.
  std::string decode(std::string_view bytes, Charset charset) const;

 private:
  const std::unordered_map<char32_t, char>& inverse(Charset charset);

  const CharsetTables& tables_;
  std::array<std::optional<std::unordered_map<char32_t, char>>, CHARSET_COUNT> inverse_;
};

// Base64 (RFC 4648, with padding) to bytes; nothing when it is not well formed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vornex
