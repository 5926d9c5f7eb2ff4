// Encoding text through the inverse of the decoder's tables; base64 to bytes.
#include "build/text_codec.h"

#include <cstdint>

namespace vornex {

namespace {

// One UTF-8 character from `at`, which the JSON parser has already checked.
char32_t next_code_point(std::string_view s, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > s.size()) length = s.size() - at;
  char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < length; ++i) cp = cp << 6 | (byte(at + i) & 0x3F);
  at += length;
  return cp;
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

const std::unordered_map<char32_t, char>& TextCodec::inverse(Charset charset) {
  std::optional<std::unordered_map<char32_t, char>>& slot = inverse_[static_cast<size_t>(charset)];
  if (!slot) {
    slot.emplace();
    const CharsetTables::Table& table = tables_.table(charset);
    // The first byte of a character wins, as a codec's encoder picks one.
    for (size_t b = 0; b < table.size(); ++b) {
      if (table[b].kind != UnitKind::invalid) slot->emplace(table[b].code_point, static_cast<char>(b));
    }
  }
  return *slot;
}

bool TextCodec::encode(std::string_view utf8, Charset charset, std::string& out, size_t& bad) {
  if (charset == Charset::utf8) {
    out.append(utf8);
    return true;
  }
  // Printable ASCII is itself in every charset the view names.
  const std::unordered_map<char32_t, char>* map = nullptr;
  size_t characters = 0;
  for (size_t at = 0; at < utf8.size(); ++characters) {
    unsigned char c = static_cast<unsigned char>(utf8[at]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    char32_t cp = next_code_point(utf8, at);
    if (map == nullptr) map = &inverse(charset);
    auto found = map->find(cp);
    if (found == map->end()) {
      bad = characters;
      return false;
    }
    out.push_back(found->second);
  }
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
