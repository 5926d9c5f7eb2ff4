// The SGR sequence that shows a PC text attribute on an ANSI terminal.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A full reset-based sequence: blink (bit 7), background (bits 4-6), foreground with
// intensity (bits 0-3) as one of the bright colours 90-97.
std::string attribute_sgr(uint8_t attr);

// The shortest sequence that changes a terminal showing attribute `from` (as set by these
// functions; negative when unknown) to `to`: only the parts that differ, or the full form.
std::string attribute_sgr_change(int from, uint8_t to);

}  // namespace platform
