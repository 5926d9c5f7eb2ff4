// The views' word on inputs that cannot be had: one line each on standard error.
#pragma once

#include "packet/packet_decoder.h"
#include "platform/output_sink.h"

namespace vornex {

// An input that is missing, matches nothing, or cannot be opened, read or listed; set beside
// a view, which says what its archives and members hold.
class InputFailures final : public PacketConsumer {
 public:
  // What went to `out` so far is written before each line, so the two streams read in order.
  explicit InputFailures(platform::OutputSink& out) : out_(out) {}

  void on_input_problem(const InputProblemEvent& event) override;
  bool any() const { return any_; }

 private:
  platform::OutputSink& out_;
  bool any_ = false;
};

}  // namespace vornex
