// PC attribute bytes to SGR sequences.
#include "platform/attribute_sgr.h"

#include <array>

namespace vornex::platform {

namespace {
// PC colour bits are blue 1, green 2, red 4; ANSI numbers them red 1, green 2, blue 4.
constexpr std::array<int, 8> ANSI_COLOUR = {0, 4, 2, 6, 1, 5, 3, 7};

int foreground(uint8_t attr) { return ((attr & 0x08) ? 90 : 30) + ANSI_COLOUR[attr & 0x07]; }
int background(uint8_t attr) { return 40 + ANSI_COLOUR[(attr >> 4) & 0x07]; }

void add(std::string& s, int param) {
  if (s.size() > 2) s += ';';
  s += std::to_string(param);
}
}  // namespace

std::string attribute_sgr(uint8_t attr) {
  std::string s = "\x1b[";
  add(s, 0);
  if (attr & 0x80) add(s, 5);
  add(s, foreground(attr));
  add(s, background(attr));
  s += 'm';
  return s;
}

std::string attribute_sgr_change(int from, uint8_t to) {
  std::string full = attribute_sgr(to);
  if (from < 0 || from > 0xFF) return full;
  auto was = static_cast<uint8_t>(from);
  std::string s = "\x1b[";
  if ((was ^ to) & 0x80) add(s, (to & 0x80) ? 5 : 25);
  if ((was ^ to) & 0x0F) {
    // The Linux console takes 90-97 as bold plus a colour, and 30-37 keep the bold.
    if ((was & 0x08) && !(to & 0x08)) add(s, 22);
    add(s, foreground(to));
  }
  if ((was ^ to) & 0x70) add(s, background(to));
  if (s.size() == 2) return {};
  s += 'm';
  return s.size() <= full.size() ? s : full;
}

uint8_t monochrome_attribute(uint8_t attr) {
  uint8_t blink = attr & 0x80;
  return static_cast<uint8_t>(blink | ((attr & 0x70) != 0 ? 0x70 : PLAIN_ATTRIBUTE));
}

std::string monochrome_sgr(uint8_t attr) {
  std::string s = "\x1b[0";
  if (attr & 0x80) s += ";5";
  if ((attr & 0x70) != 0) s += ";7";
  s += 'm';
  return s;
}

}  // namespace vornex::platform
