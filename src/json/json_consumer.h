// The JSON Lines view: the decoder's events as one object per line, problems included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_lines.h"
#include "problems/packet_checks.h"
#include "packet/body_lines.h"
#include "packet/charset.h"
#include "packet/consumer_tee.h"
#include "packet/message_body.h"
#include "packet/packet_decoder.h"
#include "product/product_lookup.h"

namespace vornex {

// Runs behind a BodyLines stage, for the text's lines, and beside its checks, through a
// ConsumerTee that gives each event to the checks first: JsonView below puts them together.
class JsonConsumer final : public PacketConsumer, public ProblemSink {
 public:
  // `fallback`: the charset of messages whose kludges name none, and of the packet header's
  // strings. `raw`: base64 beside every string that is not printable ASCII.
  explicit JsonConsumer(platform::OutputSink& sink, Charset fallback = Charset::cp437, bool raw = false);

  void on_input_begin(const InputBeginEvent& event) override;
  void on_archive_begin(const ArchiveBeginEvent& event) override;
  void on_archive_end(const ArchiveEndEvent& event) override;
  void on_input_problem(const InputProblemEvent& event) override;
  // The summary object.
  void on_run_end() override;
  bool stopped() const override { return sink_.error() != 0; }
  uint64_t errors() const { return errors_; }

  Verdict on_header(const HeaderEvent& event) override;
  Verdict on_message_start(const MessageStartEvent& event) override;
  Verdict on_message_header(const MessageHeaderEvent& event) override;
  Verdict on_string(const StringFieldEvent& event) override;
  void on_message_charset(const CharsetDecision& decision) override { set_message_charset(decision); }
  Verdict on_text(const TextChunkEvent& event) override;
  void on_body_line(const BodyLine& line) override;
  void on_ignored_bytes(const BytesEvent& event) override;
  Verdict on_resync(const ResyncEvent& event) override;
  void on_trailer(const TrailerEvent& event) override;
  void on_trailer_chunk(const TrailerChunkEvent& event) override;
  // A foreign file's bytes (the walker hands those over only with --raw).
  void on_bytes(const BytesEvent& event) override;
  void on_end(const PacketEndEvent& event) override;
  // From the checks, which see each event before this view: written after what this view
  // writes for the event, and after a message's object while it waits for its strings.
  void on_problem(const Problem& problem) override;

 private:
  struct StringSeen {
    bool seen = false;
    uint64_t offset = 0;
    std::string bytes;
    std::string raw;  // kept only for a grunged string, whose shown bytes are not all it takes
    bool accepted = true;
    StringProblem problem = StringProblem::none;
  };

  void set_message_charset(const CharsetDecision& decision) {
    charset_ = decision;
    charset_name_ = charset_name(decision.charset);
  }
  // A text line's object through the writer's calls one by one, the ignored bytes held before
  // the line in it as a key when `ignored`.
  void write_line_by_calls(const BodyLine& line, bool ignored);
  void write_held() {
    if (!held_.empty()) write_held_problems();
  }
  void write_held_problems();
  void write_problem(const Problem& problem);
  void write_message();
  // The message's object made in place, when its strings allow: false when they do not.
  bool write_message_in_place();
  void write_string(size_t index);
  // The text's lines come after its last chunk: its end is written at the next event.
  void end_text();
  // Bytes that no other object holds, gathered into parts of at most BYTES_PART: a resync run, a
  // trailer, a run of ignored bytes, a file that is not a packet.
  void add_bytes(const char* kind, uint64_t offset, std::string_view bytes);
  void write_bytes(bool more);
  void flush_bytes();
  void drop_bytes();
  // Whether the ignored bytes held go into the next object as its `ignored` key: they do when
  // they fit one part; a longer run goes out (as bytes objects) now.
  bool ignored_for_key();

  CharsetTables tables_;
  Charset fallback_;
  CharsetDecision charset_{};  // the current message's
  std::string_view charset_name_ = charset_name(charset_.charset);
  platform::OutputSink& sink_;
  JsonLines out_;
  ProductList products_;
  std::string path_;
  std::string archive_path_;

  // The message whose object waits for its four strings; its problems wait with it.
  bool message_pending_ = false;
  MessageStartEvent start_{};
  MessageHeaderEvent header_{};
  bool has_fixed_part_ = false;
  StringSeen strings_[4];
  std::vector<Problem> held_;

  // The text whose end waits for its last lines.
  bool text_ending_ = false;
  bool text_terminated_ = false;
  uint64_t text_start_ = 0;
  uint64_t text_end_ = 0;  // one past the text's last byte seen

  static constexpr size_t BYTES_PART = 8192;
  const char* bytes_kind_ = nullptr;  // of the bytes held, null when none are
  uint64_t bytes_offset_ = 0;
  uint32_t bytes_part_ = 0;
  std::string bytes_;

  std::optional<TrailerEvent> trailer_;
  uint64_t files_ = 0, archives_ = 0, packets_ = 0, messages_ = 0, errors_ = 0, warnings_ = 0;
};

// The view as the walker is given it: consumer() takes every event.
class JsonView {
 public:
  explicit JsonView(platform::OutputSink& sink, Charset fallback = Charset::cp437, bool raw = false)
      : json_(sink, fallback, raw), lines_(both_, false, fallback) {}
  PacketConsumer& consumer() { return lines_; }
  uint64_t errors() const { return json_.errors(); }

 private:
  JsonConsumer json_;
  PacketChecks checks_{json_};
  ConsumerTee both_{checks_, json_};
  BodyLines lines_;
};

}  // namespace vornex
