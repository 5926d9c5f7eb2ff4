// The JSON Lines view: the decoder's events as one object per line, problems included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "problems/packet_checks.h"
#include "json/json_lines.h"
#include "packet/charset.h"
#include "packet/message_body.h"
#include "packet/packet_decoder.h"
#include "product/product_lookup.h"

namespace vornex {

class JsonConsumer final : public PacketConsumer, private ProblemSink, private BodyLineSink {
 public:
  // `fallback`: the charset of messages whose kludges name none, and of the packet header's
  // strings. `raw`: base64 beside every string that is not printable ASCII, and the bytes of a
  // file that is not a packet.
  explicit JsonConsumer(platform::OutputSink& sink, Charset fallback = Charset::cp437, bool raw = false);

  // What the decoder is to hand over for the objects this view writes.
  DecodeOptions decode_options() const;

  // A new input, before its packet is decoded from `reader`, which holds its first bytes (up to
  // 58) at data(). `size` is empty for a stream whose size is not known.
  void begin_file(const std::string& path, std::optional<uint64_t> size, const ByteReader& reader, size_t head_length);
  // A bundle, before its members, each of which then comes as a file through begin_file().
  void begin_archive(const std::string& path, std::optional<uint64_t> size, std::string_view format);
  // A problem of a bundle or of a member outside its packet; `path` names which.
  void bundle_problem(const std::string& path, const Problem& problem);
  // `members`: the entries seen, those passed over included.
  void end_archive(uint64_t members);
  // The summary object.
  void end_run();
  uint64_t errors() const { return errors_; }

  Verdict on_header(const HeaderEvent& event) override;
  Verdict on_message_start(const MessageStartEvent& event) override;
  Verdict on_message_header(const MessageHeaderEvent& event) override;
  Verdict on_string(const StringFieldEvent& event) override;
  Verdict on_text(const TextChunkEvent& event) override;
  Verdict on_resync(const ResyncEvent& event) override;
  void on_trailer(const TrailerEvent& event) override;
  void on_bytes(const BytesEvent& event) override;
  void on_end(const PacketEndEvent& event) override;

 private:
  struct StringSeen {
    bool seen = false;
    uint64_t offset = 0;
    std::string bytes;
    std::string raw;  // kept only for a grunged string, whose shown bytes are not all it takes
    bool accepted = true;
    StringProblem problem = StringProblem::none;
  };

  void on_problem(const Problem& problem) override;
  void on_line(const BodyLine& line) override;
  void on_ignored(uint64_t offset, std::string_view bytes) override;
  // Whether the ignored bytes held go into the next object as its `ignored` key: they do when
  // they fit one part; a longer run goes out (as bytes objects) now.
  bool ignored_for_key();
  void write_text_end(bool terminated);
  void write_problem(const Problem& problem);
  void write_message();
  void write_string(const char* name, const StringSeen& field);
  // Bytes that no other object holds, gathered into parts of at most BYTES_PART: a resync run, a
  // trailer, a file that is not a packet.
  void add_bytes(const char* kind, uint64_t offset, std::string_view bytes);
  void write_bytes(bool more);
  void flush_bytes();
  void drop_bytes();

  CharsetTables tables_;
  Charset fallback_;
  CharsetDecision charset_{};  // the current message's
  JsonLines out_;
  PacketChecks checks_;
  MessageBodyParser body_;
  ProductList products_;
  std::string path_;
  std::string archive_path_;

  // The message whose object waits for its four strings; its problems wait with it.
  bool message_pending_ = false;
  MessageStartEvent start_{};
  MessageHeaderEvent header_{};
  bool has_fixed_part_ = false;
  StringSeen strings_[4];
  Problem held_problems_[8];
  size_t held_count_ = 0;
  bool in_text_ = false;
  bool in_packet_ = false;  // the file's header was a packet's
  uint64_t text_start_ = 0;
  uint64_t text_end_ = 0;  // one past the text's last byte seen

  static constexpr size_t BYTES_PART = 8192;
  const char* bytes_kind_ = nullptr;  // of the bytes held, null when none are
  uint64_t bytes_offset_ = 0;
  uint32_t bytes_part_ = 0;
  std::string bytes_;
  bool raw_;

  std::optional<TrailerEvent> trailer_;
  uint64_t files_ = 0, archives_ = 0, packets_ = 0, messages_ = 0, errors_ = 0, warnings_ = 0;
};

}  // namespace vornex
