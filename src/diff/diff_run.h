// A comparison from start to end: both packets walked for their digests, the texts that differ
// walked again for their lines, the changes written.
#pragma once

#include <functional>
#include <string>

#include "diff/diff_ignore.h"
#include "packet/charset.h"
#include "packet/packet_decoder.h"
#include "platform/output_sink.h"

namespace vornex {

// Decodes the one packet an operand names into the consumer, as often as it is asked; false when
// it cannot, with why unless that was said already.
using PacketWalk = std::function<bool(const std::string& operand, PacketConsumer& consumer, std::string& why)>;

struct DiffOptions {
  DiffIgnore ignore;
  bool json = false;
  Charset charset = Charset::cp437;  // for the JSON values of packet strings
};

enum class DiffOutcome { same, differ, unreadable };

// For an unreadable input, `why` names it and says why, unless the walk said so already.
DiffOutcome run_diff(const std::string& a, const std::string& b, const DiffOptions& options, const PacketWalk& walk,
                     platform::OutputSink& out, std::string& why);

}  // namespace vornex
