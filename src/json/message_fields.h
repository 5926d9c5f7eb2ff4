// The members of a message's fixed part that both JSON views write alike.
#pragma once

#include "json/json_lines.h"
#include "packet/packet_decoder.h"

namespace vornex {

// `attribute`, `attributes` (the names of its bits set) and `cost`; null for each when the fixed
// part was cut (no header).
void write_attribute_and_cost(JsonLines& out, const MessageHeaderEvent* header);

}  // namespace vornex
