// The SGR sequence that shows a PC text attribute on an ANSI terminal.
#pragma once

#include <cstdint>
#include <string>

namespace vornex::platform {

// A full reset-based sequence: blink (bit 7), background (bits 4-6), foreground with
// intensity (bits 0-3) as one of the bright colours 90-97.
std::string attribute_sgr(uint8_t attr);

// The shortest sequence that changes a terminal showing attribute `from` (as set by these
// functions; negative when unknown) to `to`: only the parts that differ, or the full form.
std::string attribute_sgr_change(int from, uint8_t to);

inline constexpr uint8_t PLAIN_ATTRIBUTE = 0x07;
// The one attribute without colour that stands for `attr`: grey on black (shown in the
// terminal's own colours), black on grey (inverse) where the background is not black; blink kept.
uint8_t monochrome_attribute(uint8_t attr);
// The SGR sequence of a monochrome attribute: a reset, then inverse and blink as it has them.
std::string monochrome_sgr(uint8_t attr);

}  // namespace vornex::platform
