// The rules that find problems in a packet's events; the views report what they find.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <vornex/charset.h>
#include <vornex/message_body.h>
#include <vornex/packet_decoder.h>

#include "body_checks.h"
#include "check_codes.h"
#include "damage_causes.h"

namespace vornex {

class ProblemSink {
 public:
  virtual ~ProblemSink() = default;
  virtual void on_problem(const Problem& problem) = 0;
};

// A consumer of a packet's events and its text's lines (from a BodyLines stage), in file order;
// hands each problem to the sink as soon as it is known. A run of resync steps is held until it
// ends. A view runs it beside itself through a ConsumerTee, the checks first.
class PacketChecks final : public PacketConsumer, public KludgeFilter {
 public:
  explicit PacketChecks(ProblemSink& sink) : sink_(sink), body_(found_) {}

  // A kludge line no rule reads, or a later part of one, while no problem waits for its place:
  // on_body_line would do nothing with it.
  bool passes_over(std::string_view name, uint32_t part) const override {
    return found_.empty() && (part != 0 || checked_kludge(name) == CheckedKludge::other);
  }
  // The text rules read the leading kludge lines already: each goes to on_body_line.
  size_t take_leading_lines() override;
  // The text rules read them before the chunk, and the charset kludges among them with them.
  bool read_leading_lines(uint64_t offset, std::string_view bytes, Charset fallback, CharsetDecision& decision) override {
    return body_.read_ahead(offset, bytes, fallback, decision);
  }

  void on_input_begin(const InputBeginEvent& event) override;
  Verdict on_header(const HeaderEvent& event) override;
  Verdict on_message_start(const MessageStartEvent& event) override;
  Verdict on_message_header(const MessageHeaderEvent& event) override;
  void on_message_charset(const CharsetDecision& decision) override;
  Verdict on_string(const StringFieldEvent& event) override;
  // Each chunk of a text comes before its lines.
  Verdict on_text(const TextChunkEvent& event) override;
  void on_body_line(const BodyLine& line) override;
  Verdict on_resync(const ResyncEvent& event) override;
  void on_trailer_chunk(const TrailerChunkEvent& event) override;
  void on_trailer(const TrailerEvent& event) override;
  void on_end(const PacketEndEvent& event) override;


 private:
  void report(Problem problem);
  void end_resync_run(std::string cause = {});
  void check_intl(const BodyLine& line);
  void check_point(const BodyLine& line, bool origin);
  bool standard_msgid(const BodyLine& line) const;
  // The problems found ahead of their place that stand before `limit`, in file order. Most
  // lines have none waiting.
  void release(uint64_t limit) {
    if (!found_.empty()) release_found(limit);
  }
  void release_found(uint64_t limit);
  // The string without a NUL in its field, with its cause when `tail` (the next field's bytes,
  // read from where it ends) shows one.
  void report_overrun(const std::string_view* tail);

  ProblemSink& sink_;
  uint16_t packet_type_ = 0;
  bool member_ = false;
  bool has_header_ = false;
  PacketInfo info_{};
  MessageHeaderEvent message_{};
  uint64_t resync_offset_ = 0, resync_count_ = 0;
  uint16_t resync_word_ = 0;
  SkippedBytes skipped_;
  uint64_t text_end_ = 0;     // just after the NUL of the last text read whole
  std::vector<Problem> found_;  // found ahead of the lines they belong to, waiting for their place
  BodyChecks body_;
  std::optional<Problem> overrun_;  // a string without its NUL, waiting for the field after it
  StringField overrun_field_ = StringField::date;
  uint64_t overrun_end_ = 0;
  bool shifted_ = false;  // the message's fields were read shifted by a string that overran its own
  TrailerBytes trailer_bytes_;
  uint16_t header_orig_net_ = 0, header_orig_point_ = 0;
};

// "DD Mon YY  HH:MM:SS" with every number in range.
bool is_standard_date(std::string_view date);
// An origin address and an 8-digit hexadecimal serial, as FTS-0009 has them: the address
// "Z:N/F[.P][@DOMAIN]" or another network's ("<id@host>", "host.domain", "name@Z:N/F"), of
// which an FTN address must read as one.
bool is_standard_msgid(std::string_view value);

}  // namespace vornex
