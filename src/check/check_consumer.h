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
  void on_archive_begin(const ArchiveBeginEvent& event) override { files_ += event.again ? 0 : 1; }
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

// The checks and the writer of what they find, behind one: the run's and the inputs' events go
// to both, the checks first; a packet's events, which the writer takes none of, to the checks
// alone: a message's lines come by the dozen.
class CheckStage final : public InputEventsTee {
 public:
  CheckStage(PacketChecks& checks, CheckConsumer& check) : InputEventsTee(checks, check), checks_(checks) {}


  Verdict on_header(const HeaderEvent& e) override { return checks_.on_header(e); }
  Verdict on_message_start(const MessageStartEvent& e) override { return checks_.on_message_start(e); }
  Verdict on_message_header(const MessageHeaderEvent& e) override { return checks_.on_message_header(e); }
  Verdict on_string(const StringFieldEvent& e) override { return checks_.on_string(e); }
  Verdict on_text(const TextChunkEvent& e) override { return checks_.on_text(e); }
  void on_message_charset(const CharsetDecision& d) override { checks_.on_message_charset(d); }
  void on_body_line(const BodyLine& line) override { checks_.on_body_line(line); }
  Verdict on_resync(const ResyncEvent& e) override { return checks_.on_resync(e); }
  void on_trailer_chunk(const TrailerChunkEvent& e) override { checks_.on_trailer_chunk(e); }
  void on_trailer(const TrailerEvent& e) override { checks_.on_trailer(e); }
  void on_bytes(const BytesEvent& e) override { checks_.on_bytes(e); }
  void on_ignored_bytes(const BytesEvent& e) override { checks_.on_ignored_bytes(e); }
  void on_end(const PacketEndEvent& e) override { checks_.on_end(e); }

 private:
  PacketChecks& checks_;
};

// The view as the walker is given it: consumer() takes every event. The checks read only
// kludge lines, so the text is scanned for them alone, and only those they act on are made.
class CheckView {
 public:
  explicit CheckView(platform::OutputSink& sink, WarningSelection warnings = {})
      : check_(sink, std::move(warnings)) {}
  PacketConsumer& consumer() { return lines_; }
  uint64_t errors() const { return check_.errors(); }

 private:
  CheckConsumer check_;
  PacketChecks checks_{check_};
  CheckStage both_{checks_, check_};
  BodyLines lines_{both_, true, Charset::cp437, &checks_};
};

}  // namespace vornex
