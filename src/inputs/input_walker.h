// The one input walker: the inputs of every mode found, opened once and handed to a consumer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "packet/byte_reader.h"
#include "packet/packet_decoder.h"
#include "platform/input_file.h"

namespace vornex {

struct WalkerInputs {
  enum class Style {
    // The report's: every operand a pattern, searched in the classic order with its chaining;
    // a file two patterns find is read twice unless bundles are read.
    classic,
    // The views': an operand is a file, a directory (its default patterns), "-" for standard
    // input, BUNDLE:MEMBER or a pattern; a file is read once however often it is found.
    paths,
  };
  Style style = Style::classic;
  std::span<const char* const> operands;  // not copied: a run may have a hundred thousand
  // Bundles read as such: always in the paths style, with --bundles in the classic one.
  bool bundles = false;
  // The decoder hands over every byte of a file that is not a packet (DecodeOptions), for --json --raw.
  bool foreign_bytes = false;
  // In the paths style a directory stands for its packets; without, it is an input that cannot
  // be opened (EISDIR), for a mode that takes one packet.
  bool directories = true;
};

// Sends the consumer the run's events, from on_run_begin() to on_run_end(), each packet
// decoded in between. Stops opening inputs at a consumer's end_run verdict or once it says it
// has stopped; on_run_end() comes all the same.
void walk_inputs(const WalkerInputs& inputs, PacketConsumer& consumer);

// One input named as the paths style names a file: standard input for "-"; a directory is
// refused with EISDIR. For a mode whose input is not a packet: --build's JSON Lines.
std::optional<platform::InputFile> open_named_input(const std::string& operand, int& error);

// The event that begins an input whose first bytes `reader` holds: it peeks at the header's
// bytes and consumes none.
InputBeginEvent begin_input(std::string_view path, std::string_view name, std::optional<uint64_t> size,
                            ByteReader& reader, bool member);

}  // namespace vornex
