// The records view (--json=messages): one JSON object per message, its text as one string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_lines.h"
#include "packet/body_lines.h"
#include "packet/charset.h"
#include "packet/consumer_tee.h"
#include "packet/packet_decoder.h"
#include "problems/packet_checks.h"

namespace vornex {

// Runs behind a BodyLines stage and beside the checks, as the event view does. A record is begun
// at its text's first chunk, whose bytes go out as they come, and ended when the message ends:
// at the next message, the packet's trailer or its end.
class MessageRecords final : public PacketConsumer, public ProblemSink {
 public:
  // `fallback`: the charset of messages whose kludges name none.
  MessageRecords(platform::OutputSink& sink, Charset fallback);

  void on_input_begin(const InputBeginEvent& event) override;
  void on_input_problem(const InputProblemEvent& event) override;
  void on_archive_end(const ArchiveEndEvent& event) override;
  void on_run_end() override;
  bool stopped() const override { return sink_.error() != 0; }
  uint64_t errors() const { return errors_; }

  Verdict on_header(const HeaderEvent& event) override;
  Verdict on_message_start(const MessageStartEvent& event) override;
  Verdict on_message_header(const MessageHeaderEvent& event) override;
  void on_message_charset(const CharsetDecision& decision) override { charset_ = decision.charset; }
  Verdict on_string(const StringFieldEvent& event) override;
  Verdict on_text(const TextChunkEvent& event) override;
  void on_body_line(const BodyLine& line) override;
  void on_trailer_chunk(const TrailerChunkEvent& event) override;
  void on_end(const PacketEndEvent& event) override;
  void on_problem(const Problem& problem) override;

 private:
  // Zone, net, node and point, with where the zone and the point came from.
  struct FullAddress {
    uint32_t zone, net, node, point;
    const char* zone_from;
    const char* point_from;
  };

  void begin_record();
  void end_record(uint64_t end_offset);
  void end_held_record();
  void write_address(const char* name, const FullAddress& address);
  FullAddress full_address(bool origin) const;

  CharsetTables tables_;
  Charset fallback_;
  platform::OutputSink& sink_;
  JsonLines out_;
  std::string path_;

  Address packet_orig_{}, packet_dest_{};
  Charset charset_ = Charset::cp437;
  bool pending_ = false;  // a message whose record is not ended
  bool begun_ = false;    // its object is written up to its text
  bool in_text_ = false;  // its text string is open
  bool member_ = false;   // the input is a member of an archive
  // A member's message cut by its archive: its record ends with the problem the walker reports
  // next, which says why, at `held_end_`.
  bool held_ = false;
  uint64_t held_end_ = 0;
  MessageStartEvent start_{};
  std::optional<MessageHeaderEvent> header_;
  std::optional<std::string> strings_[4];
  uint64_t text_end_ = 0;  // after the text's NUL, or its last byte

  // What the text says.
  std::optional<std::string> area_, msgid_, reply_;
  std::optional<uint32_t> intl_dest_zone_, intl_orig_zone_, fmpt_, topt_;
  std::vector<const char*> problems_;
  uint64_t errors_ = 0;
};

// The view as the walker is given it: consumer() takes every event.
class RecordsView {
 public:
  RecordsView(platform::OutputSink& sink, Charset fallback)
      : records_(sink, fallback), lines_(both_, false, fallback) {}
  PacketConsumer& consumer() { return lines_; }

 private:
  MessageRecords records_;
  PacketChecks checks_{records_};
  ConsumerTee both_{checks_, records_};
  BodyLines lines_;
};

}  // namespace vornex
