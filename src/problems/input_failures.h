// The views' word on inputs that cannot be had: one line each on standard error.
#pragma once

#include "packet/packet_decoder.h"
#include "platform/output_sink.h"

namespace vornex {

// An input that is missing, matches nothing, or cannot be opened, read or listed; set beside
// a view, which says what its archives and members hold. Beside a view that writes no problems
// (the records), the problems of archives and members too, as --check words them: what is
// missing from the output is said, and an error among them is no sound run.
class InputFailures final : public PacketConsumer {
 public:
  // What went to `out` so far is written before each line, so the two streams read in order.
  explicit InputFailures(platform::OutputSink& out, bool archive_problems = false)
      : out_(out), archive_problems_(archive_problems) {}

  void on_input_problem(const InputProblemEvent& event) override;
  bool any() const { return any_; }

 private:
  void say_archive_problem(const InputProblemEvent& event);

  platform::OutputSink& out_;
  bool archive_problems_;
  bool any_ = false;
};

}  // namespace vornex
