// The check view: one compiler-style diagnostic per problem, silence when a packet is sound.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "check/warning_selection.h"
#include "problems/packet_checks.h"
#include "packet/message_body.h"
#include "packet/packet_decoder.h"
#include "platform/output_sink.h"

namespace vornex {

class CheckConsumer final : public PacketConsumer, private ProblemSink, private BodyLineSink {
 public:
  // The checks read only kludge lines, so the text is scanned for them alone.
  // `warnings`: the -W choices; by default every warning, as a warning.
  explicit CheckConsumer(platform::OutputSink& sink, WarningSelection warnings = {})
      : out_(sink), warnings_chosen_(std::move(warnings)), checks_(*this), body_(true) {}

  // A new input, before its packet is decoded from `reader`, which holds its first bytes (up to
  // 58) at data().
  void begin_file(const std::string& path, const ByteReader& reader, size_t head_length);
  // A bundle, counted as a file of its own; its members come as files through begin_file().
  void begin_archive() { ++files_; }
  // A problem of a bundle or of a member outside its packet; `path` names which.
  void bundle_problem(const std::string& path, const Problem& problem);
  // The summary line, when anything was reported.
  void end_run();
  uint64_t errors() const { return errors_; }

  Verdict on_header(const HeaderEvent& event) override;
  Verdict on_message_start(const MessageStartEvent& event) override;
  Verdict on_message_header(const MessageHeaderEvent& event) override;
  Verdict on_string(const StringFieldEvent& event) override;
  Verdict on_text(const TextChunkEvent& event) override;
  Verdict on_resync(const ResyncEvent& event) override;
  void on_trailer(const TrailerEvent& event) override;
  void on_end(const PacketEndEvent& event) override;

 private:
  void on_problem(const Problem& problem) override;
  void on_line(const BodyLine& line) override;
  void write_problem(const std::string& path, const Problem& problem);

  platform::OutputSink& out_;
  WarningSelection warnings_chosen_;
  PacketChecks checks_;
  MessageBodyParser body_;
  std::string path_;
  std::string line_;
  bool in_text_ = false;
  uint64_t files_ = 0, errors_ = 0, warnings_ = 0;
};

}  // namespace vornex
