// Numbers and net/node addresses as kludges and Origin lines write them: the readers the checks share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornex {

// A run of decimal digits at the start of `text`, which is left after it; none when there is no
// digit, or more than five, or the value does not fit 16 bits.
inline std::optional<uint32_t> read_number(std::string_view& text) {
  size_t i = 0;
  uint32_t value = 0;
  for (unsigned digit; i < text.size() && i < 6 && (digit = static_cast<unsigned char>(text[i]) - unsigned{'0'}) < 10; ++i) {
    value = value * 10 + digit;
  }
  if (i == 0 || i == 6 || value > 0xFFFF) return std::nullopt;
  text.remove_prefix(i);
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

// "Z:N/F" at the start of `text`, which is left after it on success.
inline std::optional<NetNode> read_zone_net_node(std::string_view& text) {
  std::string_view rest = text;
  std::optional<uint32_t> zone = read_number(rest);
  if (!zone || !take(rest, ':')) return std::nullopt;
  std::optional<uint32_t> net = read_number(rest);
  if (!net || !take(rest, '/')) return std::nullopt;
  std::optional<uint32_t> node = read_number(rest);
  if (!node) return std::nullopt;
  text = rest;
  return NetNode{*zone, *net, *node};
}

}  // namespace vornex
