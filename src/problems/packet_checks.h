// The rules that find problems in a packet's events; both views report what they find.
#pragma once

#include <cstdint>
#include <optional>

#include "problems/check_codes.h"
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
  explicit PacketChecks(ProblemSink& sink, Charset fallback = Charset::cp437) : sink_(sink), fallback_(fallback) {}

  // A new file: `header_bytes` is what its first 58 bytes came to (fewer for a short file).
  void begin_file(const uint8_t* header_bytes, size_t header_length);
  void header(const HeaderEvent& event);
  void message_start(const MessageStartEvent& event);
  void message_header(const MessageHeaderEvent& event);
  void string(const StringFieldEvent& event);
  void line(const BodyLine& line);
  void resync(const ResyncEvent& event);
  void trailer(const TrailerEvent& event);
  void end(const PacketEndEvent& event);

  // The current message's charset, decided from its header's look-ahead.
  const CharsetDecision& charset() const { return charset_; }

 private:
  void report(Problem problem);
  void end_resync_run();
  void check_intl(const BodyLine& line);
  void check_point(const BodyLine& line, bool origin);
  void report_unknown_charset();

  ProblemSink& sink_;
  Charset fallback_;
  CharsetDecision charset_{fallback_, CharsetSource::fallback, {}, 0};
  uint16_t packet_type_ = 0;
  bool has_header_ = false;
  PacketInfo info_{};
  MessageHeaderEvent message_{};
  uint64_t resync_offset_ = 0, resync_count_ = 0;
  uint16_t resync_word_ = 0;
  std::optional<Problem> unknown_charset_;  // found in the look-ahead, waiting for its place in file order
};

// "DD Mon YY  HH:MM:SS" with every number in range.
bool is_standard_date(std::string_view date);
// An origin address and an 8-digit hexadecimal serial, as FTS-0009 has them: the address
// "Z:N/F[.P][@DOMAIN]" or another network's ("<id@host>", "host.domain", "name@Z:N/F"), of
// which an FTN address must read as one.
bool is_standard_msgid(std::string_view value);

}  // namespace vornex
