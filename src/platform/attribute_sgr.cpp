// PC attribute bytes to SGR sequences.
#include "platform/attribute_sgr.h"

#include <array>

namespace platform {

namespace {
// PC colour bits are blue 1, green 2, red 4; ANSI numbers them red 1, green 2, blue 4.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

std::string attribute_sgr(uint8_t attr) {
  int fg = ((attr & 0x08) ? 90 : 30) + kAnsiColour[attr & 0x07];
  int bg = 40 + kAnsiColour[(attr >> 4) & 0x07];
  std::string s = "\x1b[0;";
  if (attr & 0x80) s += "5;";
  s += std::to_string(fg);
  s += ';';
  s += std::to_string(bg);
  s += 'm';
  return s;
}

}  // namespace platform
