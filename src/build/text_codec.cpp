// Encoding text through the inverse of the decoder's tables; base64 to bytes.
#include "build/text_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vornex {

namespace {

constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
// Of a two-byte character's bytes as a little-endian word: those that hold its value, and those
// that say it is one (a lead byte 110xxxxx, a continuation 10xxxxxx).
constexpr int16_t NO_BYTE = -1, NOT_TWO_BYTES = -2;

// One UTF-8 character from `at`, moving past it; false when the bytes there are not one.
bool next_code_point(std::string_view s, size_t& at, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    cp = lead;
    ++at;
    return true;
  }
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0xC2) return false;
  if (lead < 0xE0) {
    length = 2;
  } else if (lead < 0xF0) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead < 0xF5) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (s.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return false;
  cp = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  at += length;
  return true;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

const TextCodec::Inverse& TextCodec::make_inverse(Charset charset) {
  std::unique_ptr<Inverse>& slot = inverse_[static_cast<size_t>(charset)];
  slot = std::make_unique<Inverse>();
  slot->low.fill(-1);
  const CharsetTables::Table& table = tables_.table(charset);
  // The first byte of a character wins, as a codec's encoder picks one.
  for (size_t b = 0; b < table.size(); ++b) {
    const char32_t cp = table[b].code_point;
    if (table[b].kind == UnitKind::invalid) continue;
    if (cp < slot->low.size()) {
      if (slot->low[cp] < 0) slot->low[cp] = static_cast<int16_t>(b);
    } else {
      slot->high.emplace_back(cp, static_cast<char>(b));
    }
  }
  std::stable_sort(slot->high.begin(), slot->high.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  slot->two_byte.assign(0x10000, NOT_TWO_BYTES);
  for (char32_t cp = 0x80; cp < 0x800; ++cp) {
    const int16_t b = slot->low[cp];
    slot->two_byte[(0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8] = b < 0 ? NO_BYTE : b;
  }
  return *slot;
}

int TextCodec::Inverse::byte(char32_t code_point) const {
  if (code_point < low.size()) return low[code_point];
  auto found = std::lower_bound(high.begin(), high.end(), code_point,
                                [](const std::pair<char32_t, char>& e, char32_t cp) { return e.first < cp; });
  return found != high.end() && found->first == code_point ? static_cast<unsigned char>(found->second) : -1;
}

bool well_formed_utf8(std::string_view text) {
  char32_t cp;
  for (size_t at = 0; at < text.size();) {
    if (!next_code_point(text, at, cp)) return false;
  }
  return true;
}

bool TextCodec::encode(std::string_view utf8, Charset charset, std::string& out, size_t& bad) {
  // No character takes fewer bytes in an 8-bit charset than in UTF-8: room for all, cut after.
  const size_t start = out.size();
  out.resize(start + utf8.size() + ENCODE_ROOM);
  char* to = out.data() + start;
  const bool encoded = encode(utf8, charset, to, bad);
  out.resize(encoded ? static_cast<size_t>(to - out.data()) : start);
  return encoded;
}

bool TextCodec::encode(std::string_view utf8, Charset charset, char*& to, size_t& bad) {
  if (charset == Charset::utf8) {
    if (!well_formed_utf8(utf8)) return false;
    std::memcpy(to, utf8.data(), utf8.size());
    to += utf8.size();
    return true;
  }
  const Inverse& map = inverse(charset);
  const unsigned char* const first = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const last = first + utf8.size();
  const unsigned char* p = first;
  char* out = to;
  const auto refuse = [&] {
    // The characters before the one refused: every byte there but the continuations.
    bad = static_cast<size_t>(std::count_if(first, p, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
    return false;
  };
  while (p < last) {
    const unsigned c = *p;
    if (c - 0x20u < 0x5Fu) {
      // Printable ASCII is itself in every charset the view names: a word at a time, as far as
      // its first byte below 0x20 or from 0x7F up (adding 1 sets the top bit of 0x7F; a carry
      // out of 0xFF only follows a byte found already).
      if (last - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        std::memcpy(out, &x, 8);
        const uint64_t others = (((x - ONES * 0x20) & ~x) | x | (x + ONES)) & HIGHS;
        const size_t n = others == 0 ? 8 : static_cast<size_t>(std::countr_zero(others)) >> 3;
        p += n;
        out += n;
      } else {
        *out++ = static_cast<char>(c);
        ++p;
      }
      continue;
    }
    // A run of two-byte characters, as the letters of the Cyrillic, Greek and Latin charsets
    // are, each looked up by its two bytes as one word.
    const unsigned char* const run = p;
    int b = NOT_TWO_BYTES;
    for (uint16_t w; last - p >= 2; p += 2) {
      std::memcpy(&w, p, 2);
      if ((b = map.two_byte[w]) < 0) break;
      *out++ = static_cast<char>(b);
    }
    if (b == NO_BYTE) return refuse();
    if (p != run) continue;
    size_t at = static_cast<size_t>(p - first);
    char32_t cp;
    if (!next_code_point(utf8, at, cp)) return refuse();
    if ((b = map.byte(cp)) < 0) return refuse();
    *out++ = static_cast<char>(b);
    p = first + at;
  }
  to = out;
  return true;
}

std::string TextCodec::decode(std::string_view bytes, Charset charset) const {
  std::string text;
  TextDecoder decoder(tables_, charset);
  decoder.feed(bytes);
  decoder.end_of_text();
  TextUnit unit;
  while (decoder.next(unit)) {
    if (unit.kind == UnitKind::invalid) {
      append_utf8(text, 0xFFFD);
    } else if (charset == Charset::utf8) {
      text.append(unit.raw());
    } else {
      append_utf8(text, unit.code_point);
    }
  }
  return text;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    int v[4];
    size_t padding = 0;
    for (size_t i = 0; i < 4; ++i) {
      char c = text[at + i];
      if (c == '=' && at + 4 == text.size() && i >= 2) {
        v[i] = 0;
        ++padding;
      } else if (padding != 0 || (v[i] = base64_value(c)) < 0) {
        return std::nullopt;
      }
    }
    const uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<char>(n >> 16));
    if (padding < 2) out.push_back(static_cast<char>(n >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

}  // namespace vornex
