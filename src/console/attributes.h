// The colours of the report, as PC text attributes (bits 0-3 foreground, 4-6 background, 7 blink).
#pragma once

#include <cstdint>

namespace vornex {

inline constexpr uint8_t ATTR_LEGEND = 0x09;
inline constexpr uint8_t ATTR_SERIOUS = 0x8C;
inline constexpr uint8_t ATTR_ERROR = 0x0C;
inline constexpr uint8_t ATTR_PKTINFO = 0x0E;
inline constexpr uint8_t ATTR_MSGHDR = 0x0B;
inline constexpr uint8_t ATTR_TEXT = 0x07;
inline constexpr uint8_t ATTR_HEX = 0x70;
inline constexpr uint8_t ATTR_SUMMARY = 0x0A;

}  // namespace vornex
