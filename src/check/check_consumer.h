// The check view: one compiler-style diagnostic per problem, silence when a packet is sound.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "check/warning_selection.h"

#include "packet/body_lines.h"
#include "packet/consumer_tee.h"
#include "packet/packet_decoder.h"
#include "platform/output_sink.h"
#include "problems/packet_checks.h"

namespace vornex {

// Writes what the checks find (it is their sink) and what the walker finds of inputs and
// archives; CheckView below puts it beside the checks.
class CheckConsumer final : public PacketConsumer, public ProblemSink {
 public:
  // `warnings`: the -W choices; by default every warning, as a warning.
  explicit CheckConsumer(platform::OutputSink& sink, WarningSelection warnings = {})
      : out_(sink), warnings_chosen_(std::move(warnings)) {}

  void on_input_begin(const InputBeginEvent& event) override;
  // A bundle counts as a file of its own; its members come as inputs.
  void on_archive_begin(const ArchiveBeginEvent&) override { ++files_; }
  void on_input_problem(const InputProblemEvent& event) override;
  // The summary line, when anything was reported.
  void on_run_end() override;
  bool stopped() const override { return out_.error() != 0; }
  void on_problem(const Problem& problem) override;
  uint64_t errors() const { return errors_; }

 private:
  void write_problem(const std::string& path, const Problem& problem);

  platform::OutputSink& out_;
  WarningSelection warnings_chosen_;
  std::string path_;          // the input's, as given until path_shown_
  bool path_shown_ = false;
  std::string line_;
  uint64_t files_ = 0, errors_ = 0, warnings_ = 0;
};

// The view as the walker is given it: consumer() takes every event. The checks read only
// kludge lines, so the text is scanned for them alone.
class CheckView {
 public:
  explicit CheckView(platform::OutputSink& sink, WarningSelection warnings = {})
      : check_(sink, std::move(warnings)) {}
  PacketConsumer& consumer() { return lines_; }
  uint64_t errors() const { return check_.errors(); }

 private:
  CheckConsumer check_;
  PacketChecks checks_{check_};
  ConsumerTee both_{checks_, check_};
  BodyLines lines_{both_, true, Charset::cp437};
};

}  // namespace vornex
