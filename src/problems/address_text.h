// Numbers and net/node addresses as kludges and Origin lines write them: the readers the checks share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornex {

// A run of decimal digits from `p`, short of `end`, which is left after it; false (and `p` left
// alone) when there is no digit, or more than five, or the value does not fit 16 bits.
inline bool read_number_at(const char*& p, const char* end, uint32_t& value) {
  const char* const start = p;
  const char* const limit = end - p > 6 ? p + 6 : end;
  const char* q = p;
  uint32_t v = 0;
  for (unsigned digit; q != limit && (digit = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10; ++q) v = v * 10 + digit;
  if (q == start || q - start == 6 || v > 0xFFFF) return false;
  p = q;
  value = v;
  return true;
}

// The same at the start of `text`, which is left after it.
inline std::optional<uint32_t> read_number(std::string_view& text) {
  const char* p = text.data();
  uint32_t value;
  if (!read_number_at(p, text.data() + text.size(), value)) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(p - text.data()));
  return value;
}

// Takes `c` from the start of `text`, when it stands there.
inline bool take(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

struct NetNode {
  uint32_t zone, net, node;
};

// "Z:N/F" from `p`, short of `end`, which is left after it on success.
inline bool read_zone_net_node_at(const char*& p, const char* end, uint32_t& zone, uint32_t& net, uint32_t& node) {
  const char* q = p;
  if (!read_number_at(q, end, zone) || q == end || *q++ != ':') return false;
  if (!read_number_at(q, end, net) || q == end || *q++ != '/') return false;
  if (!read_number_at(q, end, node)) return false;
  p = q;
  return true;
}

// The same at the start of `text`, which is left after it on success.
inline std::optional<NetNode> read_zone_net_node(std::string_view& text) {
  const char* p = text.data();
  NetNode address;
  if (!read_zone_net_node_at(p, text.data() + text.size(), address.zone, address.net, address.node)) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(p - text.data()));
  return address;
}

}  // namespace vornex
