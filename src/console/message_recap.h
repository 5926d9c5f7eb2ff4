// The current message's header, kept for the recap at the top of a fresh page.
#pragma once

#include <cstdint>

#include "packet/charset.h"

namespace vornex {

struct MessageRecap {
  // The 12-byte fixed part as read (little-endian): origNode, destNode, origNet, destNet,
  // attribute, cost.
  uint8_t fixed[12] = {};
  char date[20] = {};
  char addressee[36] = {};
  char sender[36] = {};
  char subject[72] = {};
  vornex::Charset charset = vornex::Charset::cp437;  // the strings' charset, under --charset

  uint16_t word(int i) const { return static_cast<uint16_t>(fixed[2 * i] | fixed[2 * i + 1] << 8); }
  uint16_t origNode() const { return word(0); }
  uint16_t destNode() const { return word(1); }
  uint16_t origNet() const { return word(2); }
  uint16_t destNet() const { return word(3); }
  uint16_t attribute() const { return word(4); }
  int16_t cost() const { return static_cast<int16_t>(word(5)); }

  bool strings_empty() const {
    return date[0] == 0 && addressee[0] == 0 && sender[0] == 0 && subject[0] == 0;
  }
  void clear_strings() { date[0] = addressee[0] = sender[0] = subject[0] = 0; }
};

}  // namespace vornex
