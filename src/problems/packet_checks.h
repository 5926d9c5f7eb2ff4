// The rules that find problems in a packet's events; both views report what they find.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "problems/body_checks.h"
#include "problems/check_codes.h"
#include "problems/damage_causes.h"
#include "packet/charset.h"
#include "packet/message_body.h"
#include "packet/packet_decoder.h"

namespace vornex {

class ProblemSink {
 public:
  virtual ~ProblemSink() = default;
  virtual void on_problem(const Problem& problem) = 0;
};

// Fed the decoder's events and the text's lines by a view, in file order; hands each problem
// to the sink as soon as it is known. A run of resync steps is held until it ends.
class PacketChecks {
 public:
  // `fallback`: the charset of a message that names none.
  explicit PacketChecks(ProblemSink& sink, Charset fallback = Charset::cp437)
      : sink_(sink), fallback_(fallback), body_(found_) {}

  // A new file: `header_bytes` is what its first 58 bytes came to (fewer for a short file).
  void begin_file(const uint8_t* header_bytes, size_t header_length);
  void header(const HeaderEvent& event);
  void message_start(const MessageStartEvent& event);
  void message_header(const MessageHeaderEvent& event);
  void string(const StringFieldEvent& event);
  // Each chunk of a text, before its lines.
  void text(const TextChunkEvent& event);
  void line(const BodyLine& line);
  void resync(const ResyncEvent& event);
  void trailer_chunk(const TrailerChunkEvent& event);
  void trailer(const TrailerEvent& event);
  void end(const PacketEndEvent& event);

  // The current message's charset, decided from its header's look-ahead.
  const CharsetDecision& charset() const { return charset_; }

 private:
  void report(Problem problem);
  void end_resync_run(std::string cause = {});
  void check_intl(const BodyLine& line);
  void check_point(const BodyLine& line, bool origin);
  // The problems found ahead of their place that stand before `limit`, in file order.
  void release(uint64_t limit);
  // The string without a NUL in its field, with its cause when `tail` (the next field's bytes,
  // read from where it ends) shows one.
  void report_overrun(const std::string_view* tail);

  ProblemSink& sink_;
  Charset fallback_;
  CharsetDecision charset_{fallback_, CharsetSource::fallback, {}, 0};
  uint16_t packet_type_ = 0;
  bool has_header_ = false;
  PacketInfo info_{};
  MessageHeaderEvent message_{};
  uint64_t resync_offset_ = 0, resync_count_ = 0;
  uint16_t resync_word_ = 0;
  SkippedBytes skipped_;
  uint64_t text_end_ = 0;  // just after the NUL of the last text read whole
  uint64_t text_cut_at_ = 0;  // where the end of the file cut the last text short, if it did
  std::vector<Problem> found_;  // found ahead of the lines they belong to, waiting for their place
  BodyChecks body_;
  std::optional<Problem> overrun_;  // a string without its NUL, waiting for the field after it
  StringField overrun_field_ = StringField::date;
  uint64_t overrun_end_ = 0;
  TrailerBytes trailer_bytes_;
  uint16_t header_orig_net_ = 0, header_orig_point_ = 0;
};

// "DD Mon YY  HH:MM:SS" with every number in range.
bool is_standard_date(std::string_view date);
// An address and an 8-digit hexadecimal serial: "Z:N/F[.P][@DOMAIN] SSSSSSSS".
bool is_standard_msgid(std::string_view value);

}  // namespace vornex
